/* The reference for the export benchmark: a plain C fetch loop over one query through the Firebird
 * client (prepare, execute, fetch every row, discard). Usage: fetch_baseline TARGET USER SQLFILE
 * with the password in KELTA_PASSWORD. Prints the row count. */
#include <ibase.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Prints every message in the Firebird status vector, since fb_interpret advances v past each one
   it formats, and then exits with status 1. Client errors therefore end with 1, while usage and
   file errors return 2. */
static void fail(ISC_STATUS* status) {
    const ISC_STATUS* v = status;
    char msg[512];
    while (fb_interpret(msg, sizeof msg, &v)) fprintf(stderr, "%s\n", msg);
    exit(1);
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: fetch_baseline TARGET USER SQLFILE\n");
        return 2;
    }
    FILE* f = fopen(argv[3], "rb");
    if (!f) return 2;
    /* The file is read into at most one byte less than the buffer, so the terminating NUL written
       after it always fits. */
    static char sql[65536];
    size_t sqlLen = fread(sql, 1, sizeof sql - 1, f);
    fclose(f);
    sql[sqlLen] = 0;

    const char* password = getenv("KELTA_PASSWORD");
    if (!password) password = "";
    /* The connection parameter block is a version byte and then one entry per parameter: a tag, a
       single length byte, and that many bytes. For example, user SYSDBA becomes the tag, the
       length 6, and the six letters. */
    char dpb[600];
    size_t n = 0;
    dpb[n++] = isc_dpb_version1;
    dpb[n++] = isc_dpb_user_name;
    dpb[n++] = (char)strlen(argv[2]);
    memcpy(dpb + n, argv[2], strlen(argv[2]));
    n += strlen(argv[2]);
    dpb[n++] = isc_dpb_password;
    dpb[n++] = (char)strlen(password);
    memcpy(dpb + n, password, strlen(password));
    n += strlen(password);

    ISC_STATUS_ARRAY status;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    isc_stmt_handle stmt = 0;
    if (isc_attach_database(status, 0, argv[1], &db, (short)n, dpb)) fail(status);
    /* The transaction is read-only with concurrency (snapshot) isolation, and it waits on lock
       conflicts instead of failing at once. */
    static char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_wait};
    if (isc_start_transaction(status, &tr, 1, &db, (unsigned short)sizeof tpb, tpb)) fail(status);
    if (isc_dsql_allocate_statement(status, &db, &stmt)) fail(status);

    /* The statement is prepared with a one-entry descriptor only to learn the column count from
       sqld. The descriptor is then reallocated with that many entries and described again so each
       sqlvar gets its type and length. */
    XSQLDA* da = (XSQLDA*)calloc(1, XSQLDA_LENGTH(1));
    da->version = SQLDA_VERSION1;
    da->sqln = 1;
    if (isc_dsql_prepare(status, &tr, &stmt, 0, sql, SQL_DIALECT_V6, da)) fail(status);
    int cols = da->sqld;
    free(da);
    da = (XSQLDA*)calloc(1, XSQLDA_LENGTH(cols));
    da->version = SQLDA_VERSION1;
    da->sqln = (short)cols;
    if (isc_dsql_describe(status, &stmt, SQLDA_VERSION1, da)) fail(status);
    for (int i = 0; i < cols; ++i) {
        /* Two extra bytes leave room for the length prefix of VARCHAR data, which sqllen does not
           count. The indicator gets its own short so fetch can mark NULLs. */
        da->sqlvar[i].sqldata = malloc((size_t)da->sqlvar[i].sqllen + 2);
        da->sqlvar[i].sqlind = malloc(sizeof(short));
    }
    if (isc_dsql_execute(status, &tr, &stmt, SQLDA_VERSION1, NULL)) fail(status);
    long rows = 0;
    ISC_STATUS rc;
    while ((rc = isc_dsql_fetch(status, &stmt, SQLDA_VERSION1, da)) == 0) ++rows;
    if (rc != 100) fail(status);
    isc_dsql_free_statement(status, &stmt, DSQL_drop);
    isc_commit_transaction(status, &tr);
    isc_detach_database(status, &db);
    printf("%ld\n", rows);
    return 0;
}
