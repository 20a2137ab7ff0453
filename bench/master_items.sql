-- Fills ITEM of a demo database up to 100 000 items for the product master benchmark: items
-- '11501' .. '110000', each a copy of one of the demo's 1 500 items (units, ratios, awkward texts
-- included) with its number appended to the description. Run with isql-fb on a fresh demo database.
SET TERM ^;
EXECUTE BLOCK AS
  DECLARE I INTEGER = 1501;
BEGIN
  WHILE (I <= 100000) DO
  BEGIN
    INSERT INTO ITEM (ITEMNO, ITEMDESCRIPTION, UNIT1, UNIT2, UNIT3, RATIO2, RATIO3, CATEGORYID, RESERVED2,
                      RESERVED3, EXTENDEDID)
      SELECT CAST(10000 + :I AS VARCHAR(20)), LEFT(ITEMDESCRIPTION, 70) || ' #' || :I, UNIT1, UNIT2, UNIT3,
             RATIO2, RATIO3, CATEGORYID, RESERVED2, RESERVED3, EXTENDEDID
        FROM ITEM WHERE ITEMNO = CAST(10001 + MOD(:I - 1, 1500) AS VARCHAR(20));
    I = I + 1;
  END
END^
SET TERM ;^
COMMIT;
