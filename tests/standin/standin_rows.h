/* The fixed rows the client-library stand-in serves: column descriptions and values as a
   Firebird 3 server reports them for the three query templates (standin_rows.c, written by
   kelta_standin_capture). */
#ifndef KELTA_STANDIN_ROWS_H
#define KELTA_STANDIN_ROWS_H

struct standin_column {
    const char* name;  /* sqlname */
    const char* alias; /* aliasname */
    short sqltype;     /* with bit 0 set when the column may be NULL */
    short sqlscale;
    short sqlsubtype;
    short sqllen;
    int today; /* a DATE column whose value is the date of the query (CAST('today' as date)) */
};

/* One value: `length` bytes at `bytes`, or NULL when length is -1. Texts (SQL_VARYING) hold the
   characters only; every other type holds its sqllen bytes as the server sends them
   (little-endian). */
struct standin_cell {
    int length;
    const char* bytes;
};

struct standin_table {
    int column_count;
    const struct standin_column* columns;
    int row_count;
    const struct standin_cell* cells; /* row_count * column_count, row by row */
};

extern const struct standin_table standin_sales_detail; /* every row, whatever the date range */
extern const struct standin_table standin_items_sold;   /* the column only; rows follow the sales detail */
extern const struct standin_table standin_product_master;

#endif
