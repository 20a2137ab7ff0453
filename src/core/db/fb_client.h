// The Firebird client library, loaded at run time by name, and the entry points the core uses.
#pragma once

#include <ibase.h>

#include <string>

namespace kelta::db {

struct FbClient {
    decltype(&::isc_attach_database) attach_database = nullptr;
    decltype(&::isc_detach_database) detach_database = nullptr;
    decltype(&::isc_start_multiple) start_multiple = nullptr;
    decltype(&::isc_commit_transaction) commit_transaction = nullptr;
    decltype(&::isc_rollback_transaction) rollback_transaction = nullptr;
    decltype(&::isc_dsql_allocate_statement) dsql_allocate_statement = nullptr;
    decltype(&::isc_dsql_prepare) dsql_prepare = nullptr;
    decltype(&::isc_dsql_describe) dsql_describe = nullptr;
    decltype(&::isc_dsql_execute) dsql_execute = nullptr;
    decltype(&::isc_dsql_fetch) dsql_fetch = nullptr;
    decltype(&::isc_dsql_free_statement) dsql_free_statement = nullptr;
    decltype(&::isc_open_blob2) open_blob2 = nullptr;
    decltype(&::isc_get_segment) get_segment = nullptr;
    decltype(&::isc_close_blob) close_blob = nullptr;
    decltype(&::fb_interpret) interpret = nullptr;

    // The message text of a failed call's status vector, lines joined by line feeds.
    std::string message(const ISC_STATUS* status) const;
};

// Loads the client library `name` (see platform::loadLibrary for the search) once per process and
// returns its entry points. Raises kelta::Error "Cannot load client library: <name>", or for an
// empty name tries the usual names and raises "Cannot load client library" when none loads.
const FbClient& loadFbClient(const std::string& name);

}  // namespace kelta::db
