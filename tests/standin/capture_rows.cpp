// Writes standin_rows.c: the column descriptions and every row of the three query templates as a
// Firebird server reports them for a database, in the form the client-library stand-in serves.
//   kelta_standin_capture DATABASE OUTPUT.c     (embedded engine, user SYSDBA)
// tests/standin/capture.sh makes the database from the fixtures and runs this.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "db/fb_client.h"
#include "error.h"
#include "query/templates.h"

namespace {

using kelta::db::FbClient;

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Every date of the database: the stand-in applies the operator's range itself.
std::string wholeRange(const std::string& sql) {
    return replaceAll(replaceAll(sql, "2017-03-01", "0001-01-01"), "2017-03-31", "9999-12-31");
}

std::string cString(const char* bytes, std::size_t length) {
    std::string out = "\"";
    for (std::size_t i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            // A hex escape swallows the hex digits after it: close and reopen the literal.
            if (out.size() >= 4 && out[out.size() - 4] == '\\' && out[out.size() - 3] == 'x' &&
                std::isxdigit(c))
                out += "\" \"";
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out + "\"";
}

struct Captured {
    std::vector<XSQLVAR> columns;
    std::vector<std::string> cells;  // C initialisers, row by row
    std::size_t rows = 0;
};

class Capture {
public:
    Capture(const FbClient& client, const std::string& database) : m_client(client) {
        std::string dpb(1, static_cast<char>(isc_dpb_version1));
        dpb += static_cast<char>(isc_dpb_user_name);
        dpb += static_cast<char>(6);
        dpb += "SYSDBA";
        check(m_client.attach_database(m_status, static_cast<short>(database.size()), database.c_str(), &m_db,
                                       static_cast<short>(dpb.size()), dpb.data()));
        static const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_wait};
        struct {
            isc_db_handle* db;
            long tpbLength;
            const char* tpb;
        } teb{&m_db, sizeof tpb, tpb};
        check(m_client.start_multiple(m_status, &m_tr, 1, &teb));
    }
    ~Capture() {
        ISC_STATUS_ARRAY ignored{};
        if (m_tr) m_client.rollback_transaction(ignored, &m_tr);
        if (m_db) m_client.detach_database(ignored, &m_db);
    }

    Captured run(const std::string& sql, bool rows) {
        isc_stmt_handle stmt = 0;
        check(m_client.dsql_allocate_statement(m_status, &m_db, &stmt));
        std::vector<std::uint64_t> storage((XSQLDA_LENGTH(1) + 7) / 8, 0);
        auto da = [&] { return reinterpret_cast<XSQLDA*>(storage.data()); };
        da()->version = SQLDA_VERSION1;
        da()->sqln = 1;
        check(m_client.dsql_prepare(m_status, &m_tr, &stmt, static_cast<unsigned short>(sql.size()),
                                    sql.c_str(), SQL_DIALECT_V6, da()));
        const short n = da()->sqld;
        storage.assign((XSQLDA_LENGTH(n) + 7) / 8, 0);
        da()->version = SQLDA_VERSION1;
        da()->sqln = n;
        check(m_client.dsql_describe(m_status, &stmt, SQLDA_VERSION1, da()));

        Captured out;
        std::vector<std::vector<char>> buffers(static_cast<std::size_t>(n));
        std::vector<short> nulls(static_cast<std::size_t>(n));
        for (short i = 0; i < n; ++i) {
            XSQLVAR& v = da()->sqlvar[i];
            if ((v.sqltype & ~1) == SQL_BLOB) throw kelta::Error("blob columns are not captured");
            buffers[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(v.sqllen) + 2, 0);
            v.sqldata = buffers[static_cast<std::size_t>(i)].data();
            v.sqlind = &nulls[static_cast<std::size_t>(i)];
            out.columns.push_back(v);
        }
        if (rows) {
            check(m_client.dsql_execute(m_status, &m_tr, &stmt, SQLDA_VERSION1, nullptr));
            ISC_STATUS rc;
            while ((rc = m_client.dsql_fetch(m_status, &stmt, SQLDA_VERSION1, da())) == 0) {
                for (short i = 0; i < n; ++i) {
                    const XSQLVAR& v = da()->sqlvar[i];
                    if ((v.sqltype & 1) && *v.sqlind < 0) {
                        out.cells.emplace_back("{-1, 0}");
                    } else if ((v.sqltype & ~1) == SQL_VARYING) {
                        unsigned short len = 0;
                        std::memcpy(&len, v.sqldata, sizeof len);
                        out.cells.push_back("{" + std::to_string(len) + ", " + cString(v.sqldata + 2, len) +
                                            "}");
                    } else {
                        const auto len = static_cast<std::size_t>(v.sqllen);
                        out.cells.push_back("{" + std::to_string(len) + ", " + cString(v.sqldata, len) + "}");
                    }
                }
                ++out.rows;
            }
            if (rc != 100) check(rc);
        }
        check(m_client.dsql_free_statement(m_status, &stmt, DSQL_drop));
        return out;
    }

private:
    void check(ISC_STATUS rc) {
        if (rc) throw kelta::Error(m_client.message(m_status));
    }

    const FbClient& m_client;
    ISC_STATUS_ARRAY m_status{};
    isc_db_handle m_db = 0;
    isc_tr_handle m_tr = 0;
};

void writeTable(std::ostream& out, const std::string& name, const Captured& t) {
    out << "static const struct standin_column " << name << "_columns[] = {\n";
    for (const XSQLVAR& v : t.columns) {
        const std::string alias(v.aliasname, static_cast<std::size_t>(v.aliasname_length));
        out << "    {" << cString(v.sqlname, static_cast<std::size_t>(v.sqlname_length)) << ", "
            << cString(alias.data(), alias.size()) << ", " << v.sqltype << ", " << v.sqlscale << ", "
            << v.sqlsubtype << ", " << v.sqllen << ", "
            << ((v.sqltype & ~1) == SQL_TYPE_DATE && alias == "TGLHRG") << "},\n";
    }
    out << "};\n";
    if (t.rows) {
        out << "static const struct standin_cell " << name << "_cells[] = {\n";
        for (std::size_t r = 0; r < t.rows; ++r) {
            out << "    ";
            for (std::size_t c = 0; c < t.columns.size(); ++c)
                out << (c ? ", " : "") << t.cells[r * t.columns.size() + c];
            out << ",\n";
        }
        out << "};\n";
    }
    out << "const struct standin_table standin_" << name << " = {" << t.columns.size() << ", " << name
        << "_columns, " << t.rows << ", " << (t.rows ? name + "_cells" : std::string("0")) << "};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: kelta_standin_capture DATABASE OUTPUT.c\n";
        return 2;
    }
    try {
        const FbClient& client = kelta::db::loadFbClient("");
        Capture capture(client, argv[1]);
        using namespace kelta::query;
        Captured detail = capture.run(wholeRange(joinLines(sql_penjualan_detail())), true);
        Captured items = capture.run(wholeRange(joinLines(sql_produk())), false);
        Captured master = capture.run(productMasterSql(false), true);

        std::ostringstream out;
        out << "/* Written by kelta_standin_capture (tests/standin/capture.sh) from fixtures/lumo_small.sql "
               "and\n"
               "   standin/standin_extra.sql. Do not edit by hand. */\n"
               "#include \"standin_rows.h\"\n\n"
               "/* clang-format off */\n";
        writeTable(out, "sales_detail", detail);
        writeTable(out, "items_sold", items);
        writeTable(out, "product_master", master);
        out << "/* clang-format on */\n";
        std::ofstream file(argv[2], std::ios::binary);
        file << out.str();
        if (!file.flush()) throw kelta::Error(std::string("Cannot write ") + argv[2]);
        std::cout << argv[2] << ": " << detail.rows << " sales detail rows, " << master.rows << " items\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
