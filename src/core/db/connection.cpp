/*
 * Turns the text connection settings into parameters, attaches to a Firebird database through the
 * client library that loadFbClient provides, and runs queries that read their whole result in one
 * call. copyConnectionFields fills ConnectionParams, trimming the database name and parsing the
 * port. Connection::open then builds the attach parameter block from those fields. Query::open
 * runs its SQL through the local Statement class inside a read-only snapshot transaction, copies
 * every row into a ResultSet, then commits, so a query holds no database handles after it opens.
 * Each Query adds itself to its connection's list on construction and removes itself on
 * destruction. Closing or destroying the connection closes the queries on that list before it
 * detaches.
 */
#include "db/connection.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "db/fb_client.h"
#include "error.h"

namespace kelta::db {

// ---- Port text and connection target ----------------------------------------------------------

int parsePort(const std::string& text) {
    // Declared to return int so that every failure path can be written as `return fail();`,
    // although the lambda always throws.
    auto fail = [&]() -> int { throw Error("'" + text + "' is not a valid integer value"); };
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned base = 10;
    // A '$' or "0x" prefix after the optional sign selects hexadecimal: "$C00" and "0xC00" both
    // give 3072.
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Text with no digits after the prefix fails, such as "", "   ", "-" or "0x".
    if (i == text.size()) return fail();
    long long value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return fail();
        value = value * base + digit;
        // Checked after every digit, so the long long never overflows. The bound is INT_MAX + 1 so
        // that "-2147483648" is still accepted.
        if (value > static_cast<long long>(INT_MAX) + 1) return fail();
    }
    if (negative) value = -value;
    // Rejects a positive 2147483648, which passed the per-digit bound only to allow the negative
    // form.
    if (value > INT_MAX || value < INT_MIN) return fail();
    return static_cast<int>(value);
}

// An empty server gives the database name alone. For server "db1", port 3051 and database
// "/d/x.fdb" the result is "db1/3051:/d/x.fdb". Ports 0 and 3050 are left out, and a server such
// as "db1/3052" keeps its own port.
std::string connectionTarget(const std::string& server, int port, const std::string& database) {
    if (server.empty()) return database;
    std::string target = server;
    auto slash = server.find('/');
    bool serverHasPort = slash != std::string::npos && slash + 1 < server.size();
    if (port != 0 && port != 3050 && !serverHasPort) target.append("/").append(std::to_string(port));
    target.append(":").append(database);
    return target;
}

void copyConnectionFields(ConnectionParams& params, const std::string& database, const std::string& user,
                          const std::string& password, const std::string& port, const std::string& server,
                          const std::string& clientLibrary) {
    auto first = database.find_first_not_of(' ');
    auto last = database.find_last_not_of(' ');
    // Only spaces are trimmed, and only from the database name; a name made of spaces becomes
    // empty.
    params.database = first == std::string::npos ? std::string() : database.substr(first, last - first + 1);
    params.user = user;
    params.password = password;
    // If parsePort throws, database, user and password are already updated in params but server
    // and client library are not.
    params.port = parsePort(port);
    params.server = server;
    params.clientLibrary = clientLibrary;
}

// ---- Connection --------------------------------------------------------------------------------

struct Connection::Attachment {
    isc_db_handle handle = 0;
};

namespace {

// Each item is a tag byte, then one length byte, then the text. That single length byte is why a
// value is limited to 255 bytes.
void appendDpbText(std::string& dpb, char tag, const std::string& value, const char* what) {
    if (value.size() > 255) throw Error(std::string(what) + " is too long");
    dpb += tag;
    dpb += static_cast<char>(value.size());
    dpb += value;
}

}  // namespace

Connection::Connection() = default;

// Queries are closed without their afterClose callbacks before the attachment is released.
Connection::~Connection() {
    for (Query* q : m_queries) q->closeSilently();
    detach();
}

void Connection::open() {
    if (isOpen()) return;
    // beforeConnect runs before any field of params is read, so changes it makes to params take
    // effect for this attach.
    if (beforeConnect) beforeConnect();

    const FbClient& client = loadFbClient(params.clientLibrary);
    // The parameter block starts with its version byte, followed by the user name and password
    // items.
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    appendDpbText(dpb, isc_dpb_user_name, params.user, "User name");
    appendDpbText(dpb, isc_dpb_password, params.password, "Password");

    const std::string target = connectionTarget(params.server, params.port, params.database);
    // The client call takes the target length as a short, so anything longer than SHRT_MAX is
    // refused instead of truncated.
    if (target.size() > SHRT_MAX) throw Error("Database name is too long");
    ISC_STATUS_ARRAY status{};
    isc_db_handle handle = 0;
    // On failure the error text comes from the client's status vector, and neither m_client nor
    // m_attachment is set.
    if (client.attach_database(status, static_cast<short>(target.size()), target.c_str(), &handle,
                               static_cast<short>(dpb.size()), dpb.data()))
        throw Error(client.message(status));

    m_client = &client;
    m_attachment = std::make_unique<Attachment>();
    m_attachment->handle = handle;
    if (afterConnect) afterConnect();
}

void Connection::detach() {
    if (!m_attachment) return;
    ISC_STATUS_ARRAY status{};
    // The detach status is ignored; the attachment is dropped whether or not the detach succeeded.
    m_client->detach_database(status, &m_attachment->handle);
    m_attachment.reset();
}

void Connection::close() {
    if (!isOpen()) return;
    // Iterates over a copy, so afterClose callbacks that create or destroy queries cannot
    // invalidate the loop.
    for (Query* q : std::vector<Query*>(m_queries)) q->close();
    detach();
    if (afterDisconnect) afterDisconnect();
}

// ---- Query -------------------------------------------------------------------------------------

Query::Query(Connection& connection) : m_connection(connection) { m_connection.m_queries.push_back(this); }

Query::~Query() {
    auto& list = m_connection.m_queries;
    // Unregisters this query so the connection never calls closeSilently or close on a destroyed
    // object.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void Query::closeSilently() {
    m_open = false;
    // Releases the rows without calling afterClose. The connection's destructor uses this path.
    m_result = ResultSet();
}

void Query::close() {
    if (!m_open) return;
    closeSilently();
    if (afterClose) afterClose();
}

namespace {

// The statement, its transaction and its output buffers, released on every way out.
class Statement {
public:
    Statement(const FbClient& client, isc_db_handle* db) : m_client(client), m_db(db) {}
    // Any statement still allocated is freed, and any transaction not committed is rolled back. An
    // exception at any step therefore leaves nothing open on the server. After commit() both
    // handles are 0, so nothing is done.
    ~Statement() {
        ISC_STATUS_ARRAY status{};
        if (m_stmt) m_client.dsql_free_statement(status, &m_stmt, DSQL_drop);
        if (m_tr) m_client.rollback_transaction(status, &m_tr);
    }

    [[noreturn]] void fail() { throw Error(m_client.message(m_status)); }

    void start() {
        // A read-only snapshot: the query sees one consistent state and can change nothing.
        static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_wait};
        // The transaction existence block of isc_start_multiple.
        struct {
            isc_db_handle* db;
            long tpbLength;
            const char* tpb;
        } teb{m_db, sizeof tpb, tpb};
        // Starts a single-database transaction with the read-only snapshot parameters, then
        // allocates the statement handle on the same database.
        if (m_client.start_multiple(m_status, &m_tr, 1, &teb)) fail();
        if (m_client.dsql_allocate_statement(m_status, m_db, &m_stmt)) fail();
    }

    void prepare(const std::string& sql) {
        // The output descriptor area first has room for one column. If the statement has more, the
        // area is enlarged and described again: five columns give sqld 5 > sqln 1, then resize(5)
        // and dsql_describe.
        resize(1);
        if (sql.size() > USHRT_MAX) throw Error("SQL text is too long");
        if (m_client.dsql_prepare(m_status, &m_tr, &m_stmt, static_cast<unsigned short>(sql.size()), sql.c_str(),
                                  SQL_DIALECT_V6, sqlda()))
            fail();
        if (sqlda()->sqld > sqlda()->sqln) {
            resize(sqlda()->sqld);
            if (m_client.dsql_describe(m_status, &m_stmt, SQLDA_VERSION1, sqlda())) fail();
        }
    }

    // The low bit of sqltype only marks a nullable column and is masked off. An integer type with
    // a negative scale, such as a two-decimal numeric stored as SQL_LONG with scale -2, becomes
    // Decimal.
    std::vector<Column> describeColumns() {
        XSQLDA* da = sqlda();
        std::vector<Column> columns(static_cast<std::size_t>(da->sqld));
        std::size_t bufferBytes = 0;
        for (int i = 0; i < da->sqld; ++i) {
            XSQLVAR& v = da->sqlvar[i];
            Column& c = columns[static_cast<std::size_t>(i)];
            c.name = v.aliasname_length > 0 ? std::string(v.aliasname, static_cast<std::size_t>(v.aliasname_length))
                                            : std::string(v.sqlname, static_cast<std::size_t>(v.sqlname_length));
            const int type = v.sqltype & ~1;
            const ColumnType scaled = v.sqlscale < 0 ? ColumnType::Decimal : ColumnType::Integer;
            c.scale = v.sqlscale;
            switch (type) {
                case SQL_SHORT: c.width = 2; c.type = scaled; break;
                case SQL_LONG: c.width = 4; c.type = scaled; break;
                case SQL_INT64: c.width = 8; c.type = scaled; break;
                case SQL_FLOAT: c.width = 4; c.type = ColumnType::Float; break;
                case SQL_DOUBLE:
                case SQL_D_FLOAT: c.width = 8; c.type = ColumnType::Float; break;
                case SQL_TYPE_DATE: c.width = 4; c.type = ColumnType::Date; break;
                case SQL_TYPE_TIME: c.width = 4; c.type = ColumnType::Time; break;
                case SQL_TIMESTAMP: c.width = 8; c.type = ColumnType::Timestamp; break;
                case SQL_BOOLEAN: c.width = 1; c.type = ColumnType::Boolean; break;
                // A blob of subtype 1 is read as text; every other subtype is treated as binary.
                case SQL_BLOB: c.type = v.sqlsubtype == 1 ? ColumnType::Text : ColumnType::Binary; break;
                case SQL_TEXT:
                case SQL_VARYING:
                    c.type = ColumnType::Text;
                    c.length = static_cast<std::uint32_t>(v.sqllen);
                    break;
                default: throw Error("Unsupported data type " + std::to_string(type) + " of column " + c.name);
            }
            if (c.type != ColumnType::Decimal) c.scale = 0;
            // Each slot holds sqllen plus 2 bytes (room for the length prefix of a VARYING value),
            // rounded up to 8. For example, sqllen 10 takes 16 bytes.
            bufferBytes += (static_cast<std::size_t>(v.sqllen) + 2 + 7) & ~std::size_t(7);
        }
        // One buffer for all output values, each aligned to 8 bytes.
        m_values.assign(bufferBytes / 8 + 1, 0);
        m_nulls.assign(static_cast<std::size_t>(da->sqld), 0);
        char* p = reinterpret_cast<char*>(m_values.data());
        for (int i = 0; i < da->sqld; ++i) {
            XSQLVAR& v = da->sqlvar[i];
            v.sqldata = p;
            v.sqlind = &m_nulls[static_cast<std::size_t>(i)];
            p += (static_cast<std::size_t>(v.sqllen) + 2 + 7) & ~std::size_t(7);
        }
        return columns;
    }

    void execute() {
        // Runs with no input parameters, so the SQL text must carry every value itself.
        if (m_client.dsql_execute(m_status, &m_tr, &m_stmt, SQLDA_VERSION1, nullptr)) fail();
    }

    // Fetches the next row into the buffers; false at the end.
    bool fetch() {
        ISC_STATUS rc = m_client.dsql_fetch(m_status, &m_stmt, SQLDA_VERSION1, sqlda());
        // Status 100 means the cursor has no more rows.
        if (rc == 100) return false;
        if (rc) fail();
        return true;
    }

    // Reads the blob whose id is at `id` into `out`.
    void readBlob(const ISC_QUAD* id, std::string& out) {
        out.clear();
        isc_blob_handle blob = 0;
        // The id is copied because open_blob2 takes a non-const pointer.
        ISC_QUAD copy = *id;
        if (m_client.open_blob2(m_status, m_db, &m_tr, &blob, &copy, 0, nullptr)) fail();
        char segment[32768];
        for (;;) {
            unsigned short got = 0;
            ISC_STATUS rc = m_client.get_segment(m_status, &blob, &got, sizeof segment, segment);
            // isc_segment only means the buffer held part of a segment, and that part is kept. The
            // error path closes the blob with a separate status array so that fail() still reports
            // the original error.
            if (rc && rc != isc_segment) {
                if (rc == isc_segstr_eof) break;
                ISC_STATUS_ARRAY ignored{};
                m_client.close_blob(ignored, &blob);
                fail();
            }
            out.append(segment, got);
        }
        if (m_client.close_blob(m_status, &blob)) fail();
    }

    void commit() {
        // The statement is freed before the commit. Each handle is zeroed right after it is
        // released, so the destructor does not release it again.
        if (m_client.dsql_free_statement(m_status, &m_stmt, DSQL_drop)) fail();
        m_stmt = 0;
        if (m_client.commit_transaction(m_status, &m_tr)) fail();
        m_tr = 0;
    }

    XSQLDA* sqlda() { return reinterpret_cast<XSQLDA*>(m_sqlda.data()); }

private:
    void resize(int n) {
        // XSQLDA_LENGTH bytes rounded up to whole 8-byte words, so the area is aligned and
        // zero-filled before version and sqln are set.
        m_sqlda.assign((XSQLDA_LENGTH(n) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
        sqlda()->version = SQLDA_VERSION1;
        sqlda()->sqln = static_cast<ISC_SHORT>(n);
    }

    const FbClient& m_client;
    isc_db_handle* m_db;
    isc_tr_handle m_tr = 0;
    isc_stmt_handle m_stmt = 0;
    ISC_STATUS_ARRAY m_status{};
    std::vector<std::uint64_t> m_sqlda;
    std::vector<std::uint64_t> m_values;
    std::vector<short> m_nulls;
};

}  // namespace

void Query::open() {
    if (m_open) return;
    if (!m_connection.isOpen()) throw Error("Connection is not open");
    // Bound to the connection's client and attachment, both set by a successful Connection::open.
    Statement st(*m_connection.m_client, &m_connection.m_attachment->handle);
    st.start();
    st.prepare(sql);
    ResultSet result(st.describeColumns());
    st.execute();

    XSQLDA* da = st.sqlda();
    const std::size_t n = result.columnCount();
    // One buffer per column, reused for every row. A blob is read in the first pass because its
    // length is not known until it has been read.
    std::vector<std::string> blobs(n);
    std::size_t rows = 0;
    while (st.fetch()) {
        // The first pass adds up an upper bound on the bytes of the row: encoded text bounds for
        // text and blobs, the column width for fixed types. Nulls add nothing.
        std::size_t bound = 0;
        for (std::size_t c = 0; c < n; ++c) {
            const XSQLVAR& v = da->sqlvar[c];
            const Column& col = result.columns()[c];
            // A nullable column whose indicator is negative holds NULL.
            if ((v.sqltype & 1) && *v.sqlind < 0) continue;
            switch (v.sqltype & ~1) {
                case SQL_BLOB:
                    st.readBlob(reinterpret_cast<const ISC_QUAD*>(v.sqldata), blobs[c]);
                    bound += encodedTextBound(blobs[c].size());
                    break;
                case SQL_VARYING:
                case SQL_TEXT: bound += encodedTextBound(static_cast<std::size_t>(v.sqllen)); break;
                default: bound += col.width;
            }
        }
        // The second pass fills the row reserved with that bound, column by column in the same
        // order.
        auto row = result.beginRow(bound);
        for (std::size_t c = 0; c < n; ++c) {
            const XSQLVAR& v = da->sqlvar[c];
            if ((v.sqltype & 1) && *v.sqlind < 0) {
                row.setNull();
                continue;
            }
            switch (v.sqltype & ~1) {
                case SQL_VARYING: {
                    unsigned short len = 0;
                    // A VARYING value is a 2-byte length followed by the bytes, so the text starts
                    // 2 bytes in.
                    std::memcpy(&len, v.sqldata, sizeof len);
                    row.setText(v.sqldata + 2, len);
                    break;
                }
                case SQL_TEXT: {
                    // Fixed-length texts arrive padded with blanks; the padding is not part of the value.
                    std::size_t len = static_cast<std::size_t>(v.sqllen);
                    while (len > 0 && v.sqldata[len - 1] == ' ') --len;
                    row.setText(v.sqldata, len);
                    break;
                }
                case SQL_BLOB: row.setText(blobs[c].data(), blobs[c].size()); break;
                default: row.setFixed(v.sqldata, result.columns()[c].width);
            }
        }
        row.finish();
        // keepRow can drop the row just added. The progress count still counts rows fetched, not
        // rows kept.
        if (keepRow && !keepRow(result, result.rowCount() - 1)) result.dropLastRow();
        // Reports every 4096 rows; the call after the loop reports the final total.
        if (++rows % 4096 == 0 && fetchProgress) fetchProgress(rows);
    }
    // The commit happens before the result is stored. An exception anywhere above leaves m_result
    // and m_open unchanged, and the Statement destructor rolls back.
    st.commit();
    if (fetchProgress) fetchProgress(rows);

    // The previous result is replaced only after every row was read, and afterOpen runs last, when
    // the rows are already available.
    m_result = std::move(result);
    m_open = true;
    if (afterOpen) afterOpen();
}

}  // namespace kelta::db
