/*
 * Loads a Firebird client library at run time and fills an FbClient with its entry points, found
 * by exported name. loadFbClient keeps one FbClient per requested name in a process-wide map
 * guarded by a mutex, so later calls with the same name return the same object. A failed load
 * throws before anything is stored, so a later call tries again. message() turns a failed call's
 * status vector into text through the library's own interpret entry point.
 */
#include "db/fb_client.h"

#include <map>
#include <memory>
#include <mutex>

#include "error.h"
#include "platform/platform.h"

namespace kelta::db {

namespace {

template <typename F>
bool bind(platform::LibraryHandle lib, const char* name, F& fn) {
    // The symbol's address is cast to the exact function pointer type of the field, which the
    // header takes from the ibase.h declaration.
    fn = reinterpret_cast<F>(platform::librarySymbol(lib, name));
    return fn != nullptr;
}

std::unique_ptr<FbClient> tryLoad(const std::string& name) {
    platform::LibraryHandle lib = platform::loadLibrary(name);
    if (!lib) return nullptr;
    auto c = std::make_unique<FbClient>();
    // The && chain stops at the first missing symbol, so any library lacking one entry point is
    // refused as a whole.
    bool ok = bind(lib, "isc_attach_database", c->attach_database) &&
              bind(lib, "isc_detach_database", c->detach_database) &&
              bind(lib, "isc_start_multiple", c->start_multiple) &&
              bind(lib, "isc_commit_transaction", c->commit_transaction) &&
              bind(lib, "isc_rollback_transaction", c->rollback_transaction) &&
              bind(lib, "isc_dsql_allocate_statement", c->dsql_allocate_statement) &&
              bind(lib, "isc_dsql_prepare", c->dsql_prepare) && bind(lib, "isc_dsql_describe", c->dsql_describe) &&
              bind(lib, "isc_dsql_execute", c->dsql_execute) && bind(lib, "isc_dsql_fetch", c->dsql_fetch) &&
              bind(lib, "isc_dsql_free_statement", c->dsql_free_statement) &&
              bind(lib, "isc_open_blob2", c->open_blob2) && bind(lib, "isc_get_segment", c->get_segment) &&
              bind(lib, "isc_close_blob", c->close_blob) && bind(lib, "fb_interpret", c->interpret);
    if (!ok) {
        // A library that loaded but lacks entry points is released again; only a complete client
        // stays loaded.
        platform::freeLibrary(lib);
        return nullptr;
    }
    // The library stays loaded for the life of the process: client libraries keep threads and
    // handlers of their own and do not take well to being unloaded.
    return c;
}

}  // namespace

std::string FbClient::message(const ISC_STATUS* status) const {
    std::string text;
    char buffer[1024];
    const ISC_STATUS* vector = status;
    // interpret writes one message into buffer and advances `vector` past it, and returns 0 or
    // less when no message is left.
    while (interpret(buffer, sizeof buffer, &vector) > 0) {
        if (!text.empty()) text += '\n';
        text += buffer;
    }
    // A status vector that yields no text still gives the operator a message.
    return text.empty() ? std::string("Unknown database error") : text;
}

const FbClient& loadFbClient(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<FbClient>> loaded;
    std::lock_guard lock(mutex);

    // Entries are never removed and hold unique_ptrs, so the returned reference stays valid for
    // the life of the process.
    if (auto it = loaded.find(name); it != loaded.end()) return *it->second;
    std::unique_ptr<FbClient> client;
    // An empty name is stored under the empty key, so the first usual name that loads also serves
    // every later empty-name call.
    if (name.empty()) {
        for (const auto& candidate : platform::usualClientLibraryNames())
            if ((client = tryLoad(candidate))) break;
        if (!client) throw Error("Cannot load client library");
    } else {
        client = tryLoad(name);
        if (!client) throw Error("Cannot load client library: " + name);
    }
    return *loaded.emplace(name, std::move(client)).first->second;
}

}  // namespace kelta::db
