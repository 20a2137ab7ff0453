/* The Firebird client library carried inside the desktop program, byte for byte.
   KELTA_CLIENT_LIBRARY_FILE (a quoted path) is set by src/gui/CMakeLists.txt. The platform layer
   reaches the bytes through the two symbols (platform::embeddedClientLibrary()). */

    .section .rodata.kelta_client_library, "a"
    .balign 16
    .global kelta_client_library_begin
    .type kelta_client_library_begin, @object
kelta_client_library_begin:
    .incbin KELTA_CLIENT_LIBRARY_FILE
    .global kelta_client_library_end
    .type kelta_client_library_end, @object
kelta_client_library_end:
    .size kelta_client_library_begin, kelta_client_library_end - kelta_client_library_begin

    /* No executable stack wanted. */
    .section .note.GNU-stack, "", @progbits
