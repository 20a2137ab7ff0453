/* A stand-in for the Firebird client library, for tests where no real one can be had (a Windows
   program under Wine). It implements the entry points the exporter's database layer loads and
   serves the fixed rows of standin_rows.c for the three query templates:
     - the sales detail: the rows whose INVDATE lies in the query's date range;
     - the items sold: the item numbers of those rows;
     - the product master: every item, or the items sold in the range when restricted to them.
   The date range is read from the query's first two date literals ('YYYY-MM-DD' with any one
   separator). Invoice and salesman filters are not applied.
   It accepts the user SYSDBA (any letter case) with the password KELTA_STANDIN_PASSWORD and any
   database name; anything else fails the way a Firebird server does, with a status vector that
   fb_interpret turns into the server's message. */
#include <ctype.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <ibase.h>

#include "standin_rows.h"

#ifndef KELTA_STANDIN_PASSWORD
#error "KELTA_STANDIN_PASSWORD must be defined"
#endif

#ifdef _WIN32
/* On Windows the entry points are exported from the DLL so a program that loads it and looks them
   up by name finds them; elsewhere default visibility keeps them exported even when symbols are
   hidden by default. */
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API __attribute__((visibility("default")))
#endif

/* ---- Status vectors ------------------------------------------------------------------------ */

/* Messages of the codes the stand-in reports, as the server words them. */
static const char* message_of(ISC_STATUS code) {
    /* Each case returns the server's wording for that code; "@1" marks where fb_interpret puts the
       error's first string argument, so a code with no case of its own reads as that argument
       alone. */
    switch (code) {
        case isc_login:
            return "Your user name and password are not defined. Ask your database administrator to set up a "
                   "Firebird login.";
        case isc_bad_db_handle:
            return "invalid database handle (no active connection)";
        case isc_bad_trans_handle:
            return "invalid transaction handle (expecting explicit transaction start)";
        case isc_bad_stmt_handle:
            return "invalid statement handle";
        case isc_bad_segstr_id:
            return "invalid BLOB ID";
        case isc_dsql_error:
            return "Dynamic SQL Error";
        case isc_io_error:
            return "I/O error during \"open\" operation for file \"@1\"";
        case isc_virmemexh:
            return "unable to allocate memory from operating system";
        default:
            return "@1";
    }
}

/* Fills a one-error vector: isc_arg_gds and code, then an optional string argument stored as a
   pointer in an ISC_STATUS slot, then isc_arg_end. It returns code so callers can write return
   fail(...). The text is not copied and must live until the vector is interpreted; the callers
   here pass only NULL or literals. */
static ISC_STATUS fail(ISC_STATUS* status, ISC_STATUS code, const char* argument) {
    int i = 0;
    status[i++] = isc_arg_gds;
    status[i++] = code;
    if (argument) {
        status[i++] = isc_arg_string;
        status[i++] = (ISC_STATUS)(intptr_t)argument;
    }
    status[i] = isc_arg_end;
    return code;
}

/* A second error after the first, as the server chains "Dynamic SQL Error" and its cause. */
static ISC_STATUS fail_dsql(ISC_STATUS* status, const char* cause) {
    /* Worked through fb_interpret: the first call gives "Dynamic SQL Error" and leaves the vector
       at the second isc_arg_gds; the next call reads isc_random, which has no case in message_of,
       so its text is the cause itself. */
    status[0] = isc_arg_gds;
    status[1] = isc_dsql_error;
    status[2] = isc_arg_gds;
    status[3] = isc_random;
    status[4] = isc_arg_string;
    status[5] = (ISC_STATUS)(intptr_t)cause;
    status[6] = isc_arg_end;
    return isc_dsql_error;
}

/* A code of 0 in the second slot is what fb_interpret treats as nothing to report. */
static ISC_STATUS ok(ISC_STATUS* status) {
    status[0] = isc_arg_gds;
    status[1] = 0;
    status[2] = isc_arg_end;
    return 0;
}

/* Writes the message of the error *vector points at, moves *vector past that error and its
   arguments, and returns the length written, so a loop of calls walks a chained vector until one
   returns 0. */
STANDIN_API ISC_LONG ISC_EXPORT fb_interpret(ISC_SCHAR* buffer, unsigned int size,
                                             const ISC_STATUS** vector) {
    const ISC_STATUS* v = *vector;
    /* A zero size, a null vector, isc_arg_end or a success vector return 0 and leave *vector where
       it was, which ends the caller's loop. */
    if (!size || !v || v[0] != isc_arg_gds || v[1] == 0) return 0;
    const char* text = message_of(v[1]);
    v += 2;
    const char* argument = "";
    /* Only the first string argument is kept and number arguments are stepped over; the loop stops
       at the isc_arg_gds of a chained error or at isc_arg_end. */
    while (*v == isc_arg_string || *v == isc_arg_number) {
        if (*v == isc_arg_string && !*argument) argument = (const char*)(intptr_t)v[1];
        v += 2;
    }
    /* The text with its one "@1" replaced by the first string argument. */
    const char* at = strstr(text, "@1");
    int length;
    if (at)
        length = snprintf(buffer, size, "%.*s%s%s", (int)(at - text), text, argument, at + 2);
    else
        length = snprintf(buffer, size, "%s", text);
    /* snprintf returns the length it would have written, so the value is clamped to what the
       buffer holds: a 60-character message with size 32 returns 31. */
    if (length < 0) length = 0;
    if ((unsigned)length >= size) length = (int)size - 1;
    *vector = v;
    return length;
}

/* ---- Handles ------------------------------------------------------------------------------- */

enum { kMaxStatements = 256 };

/* QUERY_NONE marks a slot that is unprepared or whose text matched no template; describe, execute
   and fetch reject such a statement. */
enum query_kind { QUERY_NONE, QUERY_SALES_DETAIL, QUERY_ITEMS_SOLD, QUERY_PRODUCT_MASTER };

/* One slot per statement handle; the handle value is the slot index plus one, so 0 stays the null
   handle. */
struct statement {
    int in_use;
    enum query_kind kind;
    int restricted; /* product master: only the items sold in the range */
    int first_day, last_day;
    const struct standin_table* table;
    /* A malloc buffer owned by the slot: replaced on each execute, emptied on prepare and freed by
       reset. */
    int* rows; /* the served rows (indices into table), or for the items sold, sales detail rows */
    int row_count;
    /* Position in rows of the next fetch; fetching stops once it reaches row_count. */
    int next;
    /* Day number of the local date taken at execute, served for the columns marked today. */
    int today;
};

/* Static storage starts zeroed, so every slot begins free. */
static struct statement statements[kMaxStatements];
static atomic_flag statements_lock = ATOMIC_FLAG_INIT;
/* Shared by database and transaction handles; starting at 1 keeps every handed-out value non-zero. */
static atomic_uint next_handle = 1;

/* A spin lock taken only around claiming and dropping slots; the other calls use a slot without
   it. */
static void lock(void) {
    while (atomic_flag_test_and_set(&statements_lock)) {
    }
}
static void unlock(void) {
    atomic_flag_clear(&statements_lock);
}

/* Handle 3 maps to statements[2]; a null pointer, 0, a value above kMaxStatements or a freed slot
   gives NULL. */
static struct statement* statement_of(const isc_stmt_handle* handle) {
    if (!handle || *handle == 0 || *handle > kMaxStatements) return NULL;
    struct statement* s = &statements[*handle - 1];
    return s->in_use ? s : NULL;
}

/* rows is freed before the memset would lose the pointer; zeroing also clears in_use, which
   returns the slot. */
static void reset(struct statement* s) {
    free(s->rows);
    memset(s, 0, sizeof *s);
}

/* ---- Connection and transactions ----------------------------------------------------------- */

static int same_no_case(const char* a, size_t a_length, const char* b) {
    /* Lengths are compared first so a prefix of b never matches; toupper gets unsigned char values
       as it requires. */
    if (a_length != strlen(b)) return 0;
    for (size_t i = 0; i < a_length; ++i)
        if (toupper((unsigned char)a[i]) != toupper((unsigned char)b[i])) return 0;
    return 1;
}

STANDIN_API ISC_STATUS ISC_EXPORT isc_attach_database(ISC_STATUS* status, short name_length,
                                                      const ISC_SCHAR* name, isc_db_handle* db,
                                                      short dpb_length, const ISC_SCHAR* dpb) {
    (void)name_length;
    /* The handle must point at 0, so an attached handle cannot be attached again. */
    if (!db || *db) return fail(status, isc_bad_db_handle, NULL);
    /* An empty name fails as an I/O error with an empty file argument, so the message names the
       file "". */
    if (!name || !*name) return fail(status, isc_io_error, "");
    const char* user = NULL;
    const char* password = NULL;
    size_t user_length = 0, password_length = 0;
    const unsigned char* p = (const unsigned char*)dpb;
    /* A negative parameter-buffer length is read as an empty buffer, which then fails the login
       check. */
    const unsigned char* end = p + (dpb_length > 0 ? dpb_length : 0);
    /* The version byte is optional; each following parameter is a tag, a length byte and that many
       bytes. */
    if (p < end && *p == isc_dpb_version1) ++p;
    /* Parsing stops at a parameter that would run past the end. For version, isc_dpb_user_name, 6,
       "SYSDBA" the user is the six bytes after the length; a repeated tag overrides the earlier
       one. */
    while (p + 2 <= end && p + 2 + p[1] <= end) {
        if (p[0] == isc_dpb_user_name) user = (const char*)p + 2, user_length = p[1];
        if (p[0] == isc_dpb_password) password = (const char*)p + 2, password_length = p[1];
        p += 2 + p[1];
    }
    /* The user matches in any letter case, the password only byte for byte and at its full length. */
    if (!user || !password || !same_no_case(user, user_length, "SYSDBA") ||
        password_length != strlen(KELTA_STANDIN_PASSWORD) ||
        memcmp(password, KELTA_STANDIN_PASSWORD, password_length) != 0)
        return fail(status, isc_login, NULL);
    *db = atomic_fetch_add(&next_handle, 1);
    return ok(status);
}

STANDIN_API ISC_STATUS ISC_EXPORT isc_detach_database(ISC_STATUS* status, isc_db_handle* db) {
    /* Only the handle is cleared; statements allocated on it stay in use until dropped. */
    if (!db || !*db) return fail(status, isc_bad_db_handle, NULL);
    *db = 0;
    return ok(status);
}

STANDIN_API ISC_STATUS ISC_EXPORT isc_start_multiple(ISC_STATUS* status, isc_tr_handle* tr, short count,
                                                     void* teb) {
    (void)teb;
    /* The transaction parameter block is not read, so the database handles it names are not
       checked. */
    if (!tr || *tr || count < 1) return fail(status, isc_bad_trans_handle, NULL);
    *tr = atomic_fetch_add(&next_handle, 1);
    return ok(status);
}

STANDIN_API ISC_STATUS ISC_EXPORT isc_commit_transaction(ISC_STATUS* status, isc_tr_handle* tr) {
    if (!tr || !*tr) return fail(status, isc_bad_trans_handle, NULL);
    *tr = 0;
    return ok(status);
}

STANDIN_API ISC_STATUS ISC_EXPORT isc_rollback_transaction(ISC_STATUS* status, isc_tr_handle* tr) {
    /* Nothing is ever written, so a rollback ends a transaction exactly as a commit does. */
    return isc_commit_transaction(status, tr);
}

/* ---- Statements ---------------------------------------------------------------------------- */

STANDIN_API ISC_STATUS ISC_EXPORT isc_dsql_allocate_statement(ISC_STATUS* status, isc_db_handle* db,
                                                              isc_stmt_handle* stmt) {
    if (!db || !*db) return fail(status, isc_bad_db_handle, NULL);
    /* The output handle must be 0, as the server requires of a new statement handle. */
    if (!stmt || *stmt) return fail(status, isc_bad_stmt_handle, NULL);
    lock();
    /* Claims the first free slot under the lock, so two threads never get the same one. */
    for (unsigned i = 0; i < kMaxStatements; ++i) {
        if (!statements[i].in_use) {
            statements[i].in_use = 1;
            *stmt = i + 1;
            unlock();
            return ok(status);
        }
    }
    unlock();
    /* With all 256 slots in use the failure is reported as memory exhaustion. */
    return fail(status, isc_virmemexh, NULL);
}

STANDIN_API ISC_STATUS ISC_EXPORT isc_dsql_free_statement(ISC_STATUS* status, isc_stmt_handle* stmt,
                                                          unsigned short option) {
    struct statement* s = statement_of(stmt);
    if (!s) return fail(status, isc_bad_stmt_handle, NULL);
    /* DSQL_drop frees the slot and zeroes the caller's handle; any other option keeps the prepared
       statement and moves next to the end, so fetches return 100 until the next execute. */
    if (option == DSQL_drop) {
        lock();
        reset(s);
        unlock();
        *stmt = 0;
    } else {
        s->next = s->row_count;
    }
    return ok(status);
}

/* Days since 17 November 1858, Firebird's day 0, of a date in the proleptic Gregorian calendar. */
static int day_number(int year, int month, int day) {
    /* January and February count as months 13 and 14 of the year before, putting the leap day at
       the end of the year. Worked: 1858-11-17 gives era 4, yoe 258, doy 261, doe 94493, and 4 ×
       146097 + 94493 − 678881 = 0. */
    if (month <= 2) year -= 1, month += 12;
    const int era = year / 400;
    const int yoe = year - era * 400;
    const int doy = (153 * (month - 3) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 678881;
}

/* The next quoted date literal at or after *p: 'YYYY?MM?DD' with any one separator. */
static int next_date(const char** p, int* day) {
    /* Each single quote is tried in turn. '2017-03-01' and '2017/03/31' are accepted; '2017-03/01'
       is not, since both separators must match. The day may be up to 31 whatever the month, and *p
       moves to the closing quote of a ten-character literal so the next call searches after it. */
    for (const char* q = strchr(*p, '\''); q; q = strchr(q + 1, '\'')) {
        int y, m, d;
        char s1, s2, close;
        if (sscanf(q + 1, "%4d%c%2d%c%2d%c", &y, &s1, &m, &s2, &d, &close) == 6 && close == '\'' &&
            s1 == s2 && !isdigit((unsigned char)s1) && m >= 1 && m <= 12 && d >= 1 && d <= 31) {
            *day = day_number(y, m, d);
            *p = q + 11;
            return 1;
        }
    }
    return 0;
}

/* Matches the alias exactly, letter case included; -1 when no column has it. */
static int find_column(const struct standin_table* t, const char* alias) {
    for (int c = 0; c < t->column_count; ++c)
        if (strcmp(t->columns[c].alias, alias) == 0) return c;
    return -1;
}

/* Cells are stored row by row: row 2, column 1 of a five-column table is cells[11]. */
static const struct standin_cell* cell(const struct standin_table* t, int row, int column) {
    return &t->cells[row * t->column_count + column];
}

/* sqld is always set; when the caller's sqln is smaller the columns are left unfilled, and the
   caller can resize to sqld and describe again, as capture_rows does. Relation and owner names are
   not recorded, so their lengths are 0. */
static void describe(const struct standin_table* t, XSQLDA* da) {
    da->sqld = (ISC_SHORT)t->column_count;
    if (da->sqln < t->column_count) return;
    for (int c = 0; c < t->column_count; ++c) {
        const struct standin_column* col = &t->columns[c];
        XSQLVAR* v = &da->sqlvar[c];
        v->sqltype = col->sqltype;
        v->sqlscale = col->sqlscale;
        v->sqlsubtype = col->sqlsubtype;
        v->sqllen = col->sqllen;
        v->sqlname_length = (ISC_SHORT)strlen(col->name);
        memcpy(v->sqlname, col->name, (size_t)v->sqlname_length);
        v->aliasname_length = (ISC_SHORT)strlen(col->alias);
        memcpy(v->aliasname, col->alias, (size_t)v->aliasname_length);
        v->relname_length = 0;
        v->ownname_length = 0;
    }
}

STANDIN_API ISC_STATUS ISC_EXPORT isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle* tr,
                                                   isc_stmt_handle* stmt, unsigned short length,
                                                   const ISC_SCHAR* sql, unsigned short dialect, XSQLDA* da) {
    (void)dialect;
    struct statement* s = statement_of(stmt);
    if (!s) return fail(status, isc_bad_stmt_handle, NULL);
    if (!tr || !*tr) return fail(status, isc_bad_trans_handle, NULL);
    if (!sql) return fail_dsql(status, "no SQL text");
    /* The text is length-counted and strstr needs a terminator, so it is copied; a length of 0
       uses sql as a nul-terminated string. */
    char* text = length ? malloc((size_t)length + 1) : NULL;
    if (length && !text) return fail(status, isc_virmemexh, NULL);
    if (text) memcpy(text, sql, length), text[length] = 0;
    const char* q = text ? text : sql;

    /* Re-preparing a handle drops the rows of an earlier execute and the restriction flag. */
    free(s->rows);
    s->rows = NULL;
    s->row_count = s->next = 0;
    s->restricted = 0;
    /* The first matching fragment decides, so the product master is tested before the other two
       templates. */
    if (strstr(q, "mp.ITEMDESCRIPTION")) {
        s->kind = QUERY_PRODUCT_MASTER;
        s->table = &standin_product_master;
        /* The product master is restricted when its text lists item numbers in an IN, and only
           then needs a date range. */
        s->restricted = strstr(q, "mp.ITEMNO in (") != NULL;
    } else if (strstr(q, "as DistID")) {
        s->kind = QUERY_SALES_DETAIL;
        s->table = &standin_sales_detail;
    } else if (strstr(q, "select SKUCode from")) {
        s->kind = QUERY_ITEMS_SOLD;
        s->table = &standin_items_sold;
    } else {
        s->kind = QUERY_NONE;
    }
    int ranged = s->kind == QUERY_SALES_DETAIL || s->kind == QUERY_ITEMS_SOLD || s->restricted;
    const char* p = q;
    /* The second date is sought only after the first is found, and it is searched for after the
       first date. */
    int dates_found = ranged && next_date(&p, &s->first_day) && next_date(&p, &s->last_day);
    free(text);
    /* The copy is already freed, so both failures return without leaking it. */
    if (s->kind == QUERY_NONE)
        return fail_dsql(status, "The client-library stand-in serves only the export queries");
    if (ranged && !dates_found) return fail_dsql(status, "The client-library stand-in found no date range");
    describe(s->table, da);
    return ok(status);
}

STANDIN_API ISC_STATUS ISC_EXPORT isc_dsql_describe(ISC_STATUS* status, isc_stmt_handle* stmt,
                                                    unsigned short version, XSQLDA* da) {
    (void)version;
    struct statement* s = statement_of(stmt);
    if (!s || s->kind == QUERY_NONE) return fail(status, isc_bad_stmt_handle, NULL);
    describe(s->table, da);
    return ok(status);
}

/* The text of a VARYING cell. */
static int text_is(const struct standin_cell* c, const char* bytes, int length) {
    /* A NULL cell has length -1, so it never equals any text. */
    return c->length == length && memcmp(c->bytes, bytes, (size_t)length) == 0;
}

/* The item number in a sales detail row: its SKUCODE without the leading DISTID and "-". */
static void item_of(int row, const char** bytes, int* length) {
    /* With DISTID "D01" and SKUCODE "D01-A100" the item is "A100" with length 4; a NULL DISTID or
       a SKUCODE without that prefix and "-" yields the SKUCODE whole. The result points into the
       table, with no copy. */
    const struct standin_table* t = &standin_sales_detail;
    const struct standin_cell* sku = cell(t, row, find_column(t, "SKUCODE"));
    const struct standin_cell* dist = cell(t, row, find_column(t, "DISTID"));
    *bytes = sku->bytes;
    *length = sku->length;
    if (dist->length >= 0 && sku->length > dist->length &&
        memcmp(sku->bytes, dist->bytes, (size_t)dist->length) == 0 && sku->bytes[dist->length] == '-') {
        *bytes += dist->length + 1;
        *length -= dist->length + 1;
    }
}

/* Bytes are compared over the shorter length, then the shorter item sorts first: "A1" comes before
   "A10". */
static int compare_items(const void* a, const void* b) {
    const char *x, *y;
    int xn, yn;
    item_of(*(const int*)a, &x, &xn);
    item_of(*(const int*)b, &y, &yn);
    int c = memcmp(x, y, (size_t)(xn < yn ? xn : yn));
    return c ? c : xn - yn;
}

/* Rows are chosen again on every execute from the range found at prepare, so one prepared
   statement can be executed repeatedly. */
STANDIN_API ISC_STATUS ISC_EXPORT isc_dsql_execute(ISC_STATUS* status, isc_tr_handle* tr,
                                                   isc_stmt_handle* stmt, unsigned short version,
                                                   const XSQLDA* in) {
    (void)version;
    (void)in;
    struct statement* s = statement_of(stmt);
    if (!s || s->kind == QUERY_NONE) return fail(status, isc_bad_stmt_handle, NULL);
    if (!tr || !*tr) return fail(status, isc_bad_trans_handle, NULL);

    const struct standin_table* sales = &standin_sales_detail;
    const int date_column = find_column(sales, "INVDATE");
    /* The one extra element keeps malloc from getting a size of zero; rows is large enough for
       either table's selection. */
    int* in_range = malloc(sizeof(int) * (size_t)(sales->row_count + 1));
    int* rows = malloc(sizeof(int) * (size_t)(s->table->row_count + sales->row_count + 1));
    if (!in_range || !rows) {
        free(in_range);
        free(rows);
        return fail(status, isc_virmemexh, NULL);
    }
    int sold = 0;
    /* A date cell whose length is not 4 (a NULL) is never in range; the range includes both of its
       end days. */
    for (int r = 0; r < sales->row_count; ++r) {
        const struct standin_cell* c = cell(sales, r, date_column);
        ISC_DATE day = 0;
        if (c->length != 4) continue;
        memcpy(&day, c->bytes, 4);
        if (day >= s->first_day && day <= s->last_day) in_range[sold++] = r;
    }
    /* The item numbers of the rows in range, sorted, each once (the first row that has it). */
    qsort(in_range, (size_t)sold, sizeof(int), compare_items);
    /* Equal items are adjacent after the sort, so one pass keeps one row per item: items A, A, B
       leave distinct at 2. */
    int distinct = 0;
    for (int i = 0; i < sold; ++i)
        if (distinct == 0 || compare_items(&in_range[distinct - 1], &in_range[i]) != 0)
            in_range[distinct++] = in_range[i];

    int count = 0;
    switch (s->kind) {
        case QUERY_SALES_DETAIL:
            /* The sales detail rows are served in table order, not sorted by item. */
            for (int r = 0; r < sales->row_count; ++r) {
                const struct standin_cell* c = cell(sales, r, date_column);
                ISC_DATE day = 0;
                if (c->length != 4) continue;
                memcpy(&day, c->bytes, 4);
                if (day >= s->first_day && day <= s->last_day) rows[count++] = r;
            }
            break;
        case QUERY_ITEMS_SOLD:
            /* These are sales detail row indices; fetch reads the item number from each. */
            memcpy(rows, in_range, sizeof(int) * (size_t)distinct);
            count = distinct;
            break;
        case QUERY_PRODUCT_MASTER: {
            /* An unrestricted master keeps every row; a restricted one keeps rows whose KD_PRODUK
               equals an item sold in the range. */
            const int key = find_column(s->table, "KD_PRODUK");
            for (int r = 0; r < s->table->row_count; ++r) {
                int keep = !s->restricted;
                for (int i = 0; i < distinct && !keep; ++i) {
                    const char* item;
                    int length;
                    item_of(in_range[i], &item, &length);
                    keep = text_is(cell(s->table, r, key), item, length);
                }
                if (keep) rows[count++] = r;
            }
            break;
        }
        default:
            break;
    }
    free(in_range);
    /* The earlier rows are freed only after the new ones are complete, so the allocation failure
       above leaves them served. */
    free(s->rows);
    s->rows = rows;
    s->row_count = count;
    s->next = 0;

    /* CAST('today' as date): the local date when the query runs, as the server has it. */
    time_t now = time(NULL);
    struct tm local;
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    /* tm_year counts from 1900 and tm_mon from 0, hence the two corrections. */
    s->today = day_number(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return ok(status);
}

STANDIN_API ISC_STATUS ISC_EXPORT isc_dsql_fetch(ISC_STATUS* status, isc_stmt_handle* stmt,
                                                 unsigned short version, const XSQLDA* da) {
    (void)version;
    struct statement* s = statement_of(stmt);
    if (!s || s->kind == QUERY_NONE) return fail(status, isc_bad_stmt_handle, NULL);
    /* At the end, fetch returns 100 with a success vector, which is how the capture and the
       exporter's loops stop. */
    if (s->next >= s->row_count) {
        ok(status);
        return 100;
    }
    const int row = s->rows[s->next++];
    const struct standin_table* t = s->table;
    /* Only columns both the table and the caller's descriptor have are filled; the caller must
       point each sqldata at sqllen bytes, plus 2 for a VARYING. */
    for (int c = 0; c < t->column_count && c < da->sqld; ++c) {
        const struct standin_column* col = &t->columns[c];
        const XSQLVAR* v = &da->sqlvar[c];
        const struct standin_cell* value;
        const char* item = NULL;
        int item_length = 0;
        /* The items sold table has a single column, filled with the item number of the sales
           detail row. */
        if (s->kind == QUERY_ITEMS_SOLD) {
            item_of(row, &item, &item_length);
            value = NULL;
        } else {
            value = cell(t, row, c);
        }
        /* For NULL only the indicator is set to -1; sqldata keeps whatever it held. */
        if (value && value->length < 0) {
            if (v->sqlind) *v->sqlind = -1;
            continue;
        }
        if (v->sqlind) *v->sqlind = 0;
        /* A VARYING value is a two-byte length followed by the characters: "A100" becomes 04 00
           'A' '1' '0' '0' on a little-endian machine. */
        if ((col->sqltype & ~1) == SQL_VARYING) {
            const char* bytes = value ? value->bytes : item;
            unsigned short length = (unsigned short)(value ? value->length : item_length);
            memcpy(v->sqldata, &length, 2);
            memcpy(v->sqldata + 2, bytes, length);
        } else if (col->today) {
            ISC_DATE today = s->today;
            memcpy(v->sqldata, &today, 4);
        } else if (value) {
            /* Every other type is copied as the captured bytes, length of the column's sqllen. */
            memcpy(v->sqldata, value->bytes, (size_t)value->length);
        }
    }
    return ok(status);
}

/* ---- Blobs: none of the served columns is one ---------------------------------------------- */

STANDIN_API ISC_STATUS ISC_EXPORT isc_open_blob2(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* tr,
                                                 isc_blob_handle* blob, ISC_QUAD* id, ISC_USHORT bpb_length,
                                                 const ISC_UCHAR* bpb) {
    (void)db, (void)tr, (void)blob, (void)id, (void)bpb_length, (void)bpb;
    /* No served column is a blob, so every blob call fails with an invalid BLOB ID. */
    return fail(status, isc_bad_segstr_id, NULL);
}

STANDIN_API ISC_STATUS ISC_EXPORT isc_get_segment(ISC_STATUS* status, isc_blob_handle* blob,
                                                  unsigned short* length, unsigned short buffer_length,
                                                  ISC_SCHAR* buffer) {
    (void)blob, (void)length, (void)buffer_length, (void)buffer;
    return fail(status, isc_bad_segstr_id, NULL);
}

STANDIN_API ISC_STATUS ISC_EXPORT isc_close_blob(ISC_STATUS* status, isc_blob_handle* blob) {
    (void)blob;
    return fail(status, isc_bad_segstr_id, NULL);
}
