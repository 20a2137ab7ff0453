-- Rows the client-library stand-in serves on top of fixtures/lumo_small.sql: texts with
-- Windows-1252 bytes above 127, quotes, the default separator and a semicolon, and fractional
-- quantities and prices (written with ASCII_CHAR so that this file stays ASCII).
INSERT INTO PERSONDATA VALUES (3, 'C003', 'TOKO ' || ASCII_CHAR(201) || 'LITE "SUMBER" | JAYA; CAB. 2',
    'JL KENANGA ' || ASCII_CHAR(176) || ' 3', 'DEPOK', 'JAWA BARAT', 1, NULL);
INSERT INTO ITEM VALUES ('H800', 'KOPI ' || ASCII_CHAR(128) || ' PREMIUM ' || ASCII_CHAR(255), 'PCS', 'DUS', NULL,
    24, NULL, 1, NULL, NULL, 20);
INSERT INTO ARINV VALUES (1020, '2017-03-25', 'INV-020', 3, 13, 1, 2, 0, 0, 1234.5678, 10);
INSERT INTO ARINVDET VALUES (1020, NULL, 1, 'H800', 'Kopi ' || ASCII_CHAR(128) || ' Premium', 2.5, 12345.678, 'T', 30, 0);
INSERT INTO ARINVDET VALUES (1020, NULL, 2, 'A100', 'Teh Botol', 0.125, 0.1, 'T', 31, 1);
COMMIT;
