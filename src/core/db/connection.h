// One connection to a Firebird database through the client library, and the read-only queries on it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/result_set.h"

namespace kelta::db {

struct FbClient;
class Query;

// Converts a port text: optional leading blanks, an optional sign and decimal digits, or hexadecimal
// digits behind "$" or "0x"; the value must fit a signed 32-bit integer. Anything else raises
// kelta::Error "'<text>' is not a valid integer value".
int parsePort(const std::string& text);

// The database address in the client's TCP form: the database alone when the server is empty;
// otherwise server, then "/port" when the port is neither 0 nor 3050 and the server names no port of
// its own, then ":" and the database.
std::string connectionTarget(const std::string& server, int port, const std::string& database);

struct ConnectionParams {
    std::string database = "D:\\LUMO\\DATABASE\\300101.FDB";
    std::string user = "SYSDBA";
    std::string password;
    int port = 3050;
    std::string server = "localhost";
    std::string clientLibrary;
};

// Copies the connection fields' texts into `params` in the fixed order: database (blanks at both
// ends removed), user, password, port (converted; an invalid port stops here, before server and
// client library are copied), server, client library.
void copyConnectionFields(ConnectionParams& params, const std::string& database, const std::string& user,
                          const std::string& password, const std::string& port, const std::string& server,
                          const std::string& clientLibrary);

class Connection {
public:
    Connection();
    ~Connection();  // closes without firing events
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ConnectionParams params;

    // Events, in the order they fire: beforeConnect inside open() before any contact with the server
    // (it may raise to stop the open); afterConnect once open; afterDisconnect once closed.
    std::function<void()> beforeConnect;
    std::function<void()> afterConnect;
    std::function<void()> afterDisconnect;

    // Opens the connection; nothing happens when it is open already. Failures raise kelta::Error
    // with the client's message and leave the connection closed.
    void open();
    // Closes every open query on the connection (their afterClose fires), drops the link, then fires
    // afterDisconnect. Closing a closed connection does nothing and fires nothing.
    void close();
    bool isOpen() const { return m_attachment != nullptr; }

private:
    friend class Query;
    void detach();

    struct Attachment;
    const FbClient* m_client = nullptr;
    std::unique_ptr<Attachment> m_attachment;
    std::vector<Query*> m_queries;
};

// A SELECT on a connection. Opening runs it and fetches every row, so the record count is exact.
class Query {
public:
    explicit Query(Connection& connection);
    ~Query();  // closes without firing events
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    std::string sql;

    std::function<void()> afterOpen;
    std::function<void()> afterClose;
    // Called now and then while rows arrive, with the number of rows fetched so far.
    std::function<void(std::size_t)> fetchProgress;
    // When set, asked about every row as it arrives (the rows so far and the new row's index); a row
    // it refuses is not kept, so the result holds only the rows it accepts, in their arrival order.
    // The fetch progress still counts every row that arrived.
    std::function<bool(const ResultSet& rows, std::size_t row)> keepRow;

    // Prepares, executes and fetches all rows in a read-only transaction of its own; nothing happens
    // when the query is open already. Failures raise kelta::Error with the server's message.
    void open();
    // Frees the rows and fires afterClose; nothing happens when the query is closed.
    void close();
    bool isOpen() const { return m_open; }

    std::size_t recordCount() const { return m_result.rowCount(); }
    const ResultSet& result() const { return m_result; }
    Connection& connection() const { return m_connection; }

private:
    friend class Connection;
    void closeSilently();

    Connection& m_connection;
    bool m_open = false;
    ResultSet m_result;
};

}  // namespace kelta::db
