# The application icon, drawn as packaging/icon/kelta-exporter.svg and rendered at build time:
# PNGs of the usual sizes (window, desktop entry, installers) with rsvg-convert (Debian package
# librsvg2-bin) and a Windows .ico of them with icotool (icoutils). Target kelta_icons; the files
# land in ${KELTA_ICON_DIR}: kelta-exporter-<size>.png and kelta-exporter.ico.
find_program(KELTA_RSVG_CONVERT rsvg-convert DOC "SVG renderer (Debian package librsvg2-bin)")
find_program(KELTA_ICOTOOL icotool DOC ".ico maker (Debian package icoutils)")
if(NOT KELTA_RSVG_CONVERT OR NOT KELTA_ICOTOOL)
    message(FATAL_ERROR "The application icon needs rsvg-convert and icotool: "
                        "apt-get install librsvg2-bin icoutils (scripts/install-deps does)")
endif()

set(KELTA_ICON_SVG ${PROJECT_SOURCE_DIR}/packaging/icon/kelta-exporter.svg)
set(KELTA_ICON_DIR ${PROJECT_BINARY_DIR}/icons)
set(KELTA_ICON_SIZES 16 24 32 48 64 128 256)
set(KELTA_ICON_PNGS)
foreach(size IN LISTS KELTA_ICON_SIZES)
    set(png ${KELTA_ICON_DIR}/kelta-exporter-${size}.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${KELTA_ICON_DIR}
        COMMAND ${KELTA_RSVG_CONVERT} --width=${size} --height=${size} --format=png --output=${png} ${KELTA_ICON_SVG}
        DEPENDS ${KELTA_ICON_SVG} COMMENT "Rendering the application icon at ${size} px" VERBATIM)
    list(APPEND KELTA_ICON_PNGS ${png})
endforeach()

# Windows shows the small sizes as 32-bit bitmaps and takes the 256 px one as a PNG inside the .ico.
set(KELTA_ICON_ICO ${KELTA_ICON_DIR}/kelta-exporter.ico)
set(ico_bitmaps)
foreach(size IN ITEMS 16 24 32 48 64 128)
    list(APPEND ico_bitmaps ${KELTA_ICON_DIR}/kelta-exporter-${size}.png)
endforeach()
add_custom_command(OUTPUT ${KELTA_ICON_ICO}
    COMMAND ${KELTA_ICOTOOL} --create --output=${KELTA_ICON_ICO} ${ico_bitmaps}
            --raw=${KELTA_ICON_DIR}/kelta-exporter-256.png
    DEPENDS ${KELTA_ICON_PNGS} COMMENT "Making the application icon's .ico" VERBATIM)

add_custom_target(kelta_icons ALL DEPENDS ${KELTA_ICON_PNGS} ${KELTA_ICON_ICO})
