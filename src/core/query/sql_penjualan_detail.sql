select
  c.ADDRESSLINE3 as DistID,
  c.COMPANYNAME as DistName,
  c.ADDRESSLINE3 || '-' || Salesman as Salesman,
  SalesmanName,
  INVNumber,
  INVDate,
  c.ADDRESSLINE3 || '-' || Outlet as Outlet,
  OutletName,
  OutletAddress,
  Nomor,
  c.ADDRESSLINE3 || '-' || SKUCode as SKUCode,
  ProductName,
  TotalQuantityPCS,
  0 as PriceCase,
  UNIT,
  UNITPRICE,
  coalesce((TotalQuantityPCS * UNITPRICE),0) as Gross,
  0 as Discount,
  COALESCE(SUM(Tax),0) as Tax,
  COALESCE((sum(TotalQuantityPCS) * sum(UNITPRICE))+SUM(Tax),0) as NettPPN,
  COALESCE(SUM(INVOICEAMOUNT),0) as TotalHeader,
  is_promo,
  NETDAYS as TopDay
from (
  select
    r.SEQ as Nomor,
    'FKT' as Tipe,
    a.INVOICEDATE as INVDate,
    a.INVOICENO as INVNumber,
    PD.PERSONNO as Outlet,
    PD.NAME as OutletName,
    PD.ADDRESSLINE1 as OutletAddress,
    PD.CITY as Kota,
    PD.STATEPROV as Provinsi,
    ex.LOOKUP4 as KodeNamaKelurahan,
    ed.INFO1 as NamaKelurahan,
    ed.INFO2 as KodePos,
    ed.LINKEDEXTENDEDDETID as KodeKecamatan,
    ed2.INFO1 as Kecamatan,
    sl.FIRSTNAME as Salesman,
    sl.LASTNAME as SalesmanName,
    KT.NAME as Kategori,
    ed3.INFO1 as Brand,
    it.RESERVED2 as Principal,
    it.RESERVED3 as Direktorat,
    r.ITEMNO as SKUCode,
    upper(R.ITEMOVDESC) as ProductName,
    r.QUANTITY as TotalQuantityPCS,
    it.UNIT1 as UNIT,
    case when r.TAXCODES = 'T' then (r.QUANTITY * r.UNITPRICE)*0.1 else 0 end as Tax,
    COALESCE(r.UNITPRICE,0) as UNITPRICE,
    ct.TYPENAME as TYPENAME,
    wh.NAME as gudang,
    ed5.INFO1 as LOB,
    ed6.INFO2 as LEVEL_HARGA,
    ed7.INFO2 as TIPE_SALESMAN,
    r.TAXCODES as TAXCODES,
    term.NETDAYS as NETDAYS,
    term.TERMNAME as TERMNAME,
    ed8.INFO2 as CHAINSTORE,
    r.is_promo as is_promo,
    a.INVOICEAMOUNT as INVOICEAMOUNT,
    a.TAX1RATE as TAX1RATE
  from ARINVDET r
    join ARINV a on a.ARINVOICEID=r.ARINVOICEID
    left outer join PERSONDATA pd on pd.ID = a.CUSTOMERID
    left outer join ITEM it on it.ITEMNO = r.ITEMNO
    left outer join SALESMAN sl on sl.SALESMANID = a.SALESMANID
    left outer join ITEMCATEGORY KT on KT.CATEGORYID = it.CATEGORYID
    left outer join CUSTTYPE ct on ct.CUSTOMERTYPEID = pd.CUSTOMERTYPEID
    left outer join WAREHS wh on wh.WAREHOUSEID = a.WAREHOUSEID
    left outer join EXTENDED ex on ex.EXTENDEDID = pd.EXTENDEDID
    left outer join EXTENDEDDET ed on ed.EXTENDEDDETID = ex.LOOKUP4
    left outer join EXTENDEDDET ed2 on ed2.EXTENDEDDETID = ed.LINKEDEXTENDEDDETID
    left outer join EXTENDED ex2 on ex2.EXTENDEDID = it.EXTENDEDID
    left outer join EXTENDEDDET ed3 on ed3.EXTENDEDDETID = ex2.LOOKUP3
    left outer join EXTENDED ex4 on ex4.EXTENDEDID = it.EXTENDEDID
    left outer join EXTENDEDDET ed5 on ed5.EXTENDEDDETID = ex4.LOOKUP4
    left outer join EXTENDED ex5 on ex5.EXTENDEDID = r.EXTENDEDID
    left outer join EXTENDEDDET ed6 on ed6.EXTENDEDDETID = ex5.LOOKUP7
    left outer join EXTENDED ex6 on ex6.EXTENDEDID = sl.EXTENDEDID
    left outer join EXTENDEDDET ed7 on ed7.EXTENDEDDETID = ex6.LOOKUP1
    left outer join EXTENDED ex7 on ex7.EXTENDEDID = pd.EXTENDEDID
    left outer join EXTENDEDDET ed8 on ed8.EXTENDEDDETID = ex7.LOOKUP3
    left outer join TERMOPMT term on term.TERMID = a.TERMSID
  where r.itemno<>'0'
    AND a.DELIVERYORDER=0
    AND a.INVOICEDATE >= '2017-03-01' AND a.INVOICEDATE <= '2017-03-31'
    -- AND a.INVOICENO like INVXXX
    -- AND a.SALESMANID=SLSXXX
  UNION
  select
    r.SEQ as Nomor,
    'FKT' as Tipe,
    a.INVOICEDATE as INVDate,
    a.INVOICENO as INVNumber,
    PD.PERSONNO as Outlet,
    PD.NAME as OutletName,
    PD.ADDRESSLINE1 as OutletAddress,
    PD.CITY as Kota,
    PD.STATEPROV as Provinsi,
    ex.LOOKUP4 as KodeNamaKelurahan,
    ed.INFO1 as NamaKelurahan,
    ed.INFO2 as KodePos,
    ed.LINKEDEXTENDEDDETID as KodeKecamatan,
    ed2.INFO1 as Kecamatan,
    sl.FIRSTNAME as Salesman,
    sl.LASTNAME as SalesmanName,
    KT.NAME as Kategori,
    ed3.INFO1 as Brand,
    it.RESERVED2 as Principal,
    it.RESERVED3 as Direktorat,
    r.ITEMNO as SKUCode,
    upper(R.ITEMOVDESC) as ProductName,
    r.QUANTITY as TotalQuantityPCS,
    it.UNIT1 as UNIT,
    case when r.TAXCODES = 'T' then (r.QUANTITY * r.UNITPRICE)*0.1 else 0 end as Tax,
    COALESCE(r.UNITPRICE,0) as UNITPRICE,
    ct.TYPENAME as TYPENAME,
    wh.NAME as gudang,
    ed5.INFO1 as LOB,
    ed6.INFO2 as LEVEL_HARGA,
    ed7.INFO2 as TIPE_SALESMAN,
    r.TAXCODES as TAXCODES,
    term.NETDAYS as NETDAYS,
    term.TERMNAME as TERMNAME,
    ed8.INFO2 as CHAINSTORE,
    r.is_promo as is_promo,
    a.INVOICEAMOUNT as INVOICEAMOUNT,
    a.TAX1RATE as TAX1RATE
  from ARINVDET r
    join ARINV a on a.ARINVOICEID=r.USEDINSIID
    left outer join PERSONDATA pd on pd.ID = a.CUSTOMERID
    left outer join ITEM it on it.ITEMNO = r.ITEMNO
    left outer join SALESMAN sl on sl.SALESMANID = a.SALESMANID
    left outer join ITEMCATEGORY KT on KT.CATEGORYID = it.CATEGORYID
    left outer join CUSTTYPE ct on ct.CUSTOMERTYPEID = pd.CUSTOMERTYPEID
    left outer join WAREHS wh on wh.WAREHOUSEID = a.WAREHOUSEID
    left outer join EXTENDED ex on ex.EXTENDEDID = pd.EXTENDEDID
    left outer join EXTENDEDDET ed on ed.EXTENDEDDETID = ex.LOOKUP4
    left outer join EXTENDEDDET ed2 on ed2.EXTENDEDDETID = ed.LINKEDEXTENDEDDETID
    left outer join EXTENDED ex2 on ex2.EXTENDEDID = it.EXTENDEDID
    left outer join EXTENDEDDET ed3 on ed3.EXTENDEDDETID = ex2.LOOKUP3
    left outer join EXTENDED ex4 on ex4.EXTENDEDID = it.EXTENDEDID
    left outer join EXTENDEDDET ed5 on ed5.EXTENDEDDETID = ex4.LOOKUP4
    left outer join EXTENDED ex5 on ex5.EXTENDEDID = r.EXTENDEDID
    left outer join EXTENDEDDET ed6 on ed6.EXTENDEDDETID = ex5.LOOKUP7
    left outer join EXTENDED ex6 on ex6.EXTENDEDID = sl.EXTENDEDID
    left outer join EXTENDEDDET ed7 on ed7.EXTENDEDDETID = ex6.LOOKUP1
    left outer join EXTENDED ex7 on ex7.EXTENDEDID = pd.EXTENDEDID
    left outer join EXTENDEDDET ed8 on ed8.EXTENDEDDETID = ex7.LOOKUP3
    left outer join TERMOPMT term on term.TERMID = a.TERMSID
  where r.itemno<>'0'
    AND a.GETFROMDO=1
    AND a.INVOICEDATE >= '2017-03-01' AND a.INVOICEDATE <= '2017-03-31'
    -- AND a.INVOICENO like INVXXX
    -- AND a.SALESMANID=SLSXXX
  UNION
  select
    r.SEQ as Nomor,
    'CN' as Tipe,
    AR.INVOICEDATE as INVDate,
    AR.INVOICENO as INVNumber,
    PD.PERSONNO as Outlet,
    PD.NAME as OutletName,
    PD.ADDRESSLINE1 as OutletAddress,
    PD.CITY as Kota,
    PD.STATEPROV as Provinsi,
    ex.LOOKUP4 as KodeNamaKelurahan,
    ed.INFO1 as NamaKelurahan,
    ed.INFO2 as KodePos,
    ed.LINKEDEXTENDEDDETID as KodeKecamatan,
    ed2.INFO1 as Kecamatan,
    SL.FIRSTNAME as Salesman,
    SL.LASTNAME as SalesmanName,
    K.NAME as Kategori,
    ed3.INFO1 as Brand,
    it.RESERVED2 as Principal,
    it.RESERVED3 as Direktorat,
    r.ITEMNO as SKUCode,
    upper(R.ITEMOVDESC) as ProductName,
    (R.QUANTITY * -1) as TotalQuantityPCS,
    IT.UNIT1 as UNIT,
    case when r.TAXCODES = 'T' then ((r.QUANTITY * r.UNITPRICE)*0.1)*-1 else 0 end as Tax,
    COALESCE(r.UNITPRICE,0) as UNITPRICE,
    ct.TYPENAME as TYPENAME,
    wh.NAME as gudang,
    ed5.INFO1 as LOB,
    ed6.INFO2 as LEVEL_HARGA,
    ed7.INFO2 as TIPE_SALESMAN,
    r.TAXCODES as TAXCODES,
    0 as NETDAYS,
    NULL as TERMNAME,
    ed8.INFO2 as CHAINSTORE,
    case
      when char_length(r.ITEMOVDESC)<6 then 2
      when char_length(r.ITEMOVDESC)>6 and LEFT(r.ITEMOVDESC,CHAR_LENGTH(r.ITEMOVDESC)-6)=d.DISCOUNT_NAME then 1
      else 0
    end as is_promo,
    AR.INVOICEAMOUNT as INVOICEAMOUNT,
    AR.TAX1RATE as TAX1RATE
  from ARREFDET R
    join ARREFUND AR on AR.ARREFUNDID=R.ARREFUNDID
    left outer join PERSONDATA pd on pd.ID = AR.CUSTOMERID
    left outer join ITEM it on it.ITEMNO = r.ITEMNO
    left outer join SALESMAN sl on sl.SALESMANID = AR.SALESMANID
    left outer join ITEMCATEGORY K on K.CATEGORYID = it.CATEGORYID
    left outer join CUSTTYPE ct on ct.CUSTOMERTYPEID = pd.CUSTOMERTYPEID
    left outer join WAREHS wh on wh.WAREHOUSEID = AR.WAREHOUSEID
    left outer join EXTENDED ex on ex.EXTENDEDID = pd.EXTENDEDID
    left outer join EXTENDEDDET ed on ed.EXTENDEDDETID = ex.LOOKUP4
    left outer join EXTENDEDDET ed2 on ed2.EXTENDEDDETID = ed.LINKEDEXTENDEDDETID
    left outer join EXTENDED ex2 on ex2.EXTENDEDID = it.EXTENDEDID
    left outer join EXTENDEDDET ed3 on ed3.EXTENDEDDETID = ex2.LOOKUP3
    left outer join EXTENDED ex4 on ex4.EXTENDEDID = it.EXTENDEDID
    left outer join EXTENDEDDET ed5 on ed5.EXTENDEDDETID = ex4.LOOKUP4
    left outer join EXTENDED ex5 on ex5.EXTENDEDID = r.EXTENDEDID
    left outer join EXTENDEDDET ed6 on ed6.EXTENDEDDETID = ex5.LOOKUP7
    left outer join EXTENDED ex6 on ex6.EXTENDEDID = sl.EXTENDEDID
    left outer join EXTENDEDDET ed7 on ed7.EXTENDEDDETID = ex6.LOOKUP1
    left outer join EXTENDED ex7 on ex7.EXTENDEDID = pd.EXTENDEDID
    left outer join EXTENDEDDET ed8 on ed8.EXTENDEDDETID = ex7.LOOKUP3
    left outer join DISCINFO d on d.DISCOUNT_NAME = case when char_length(r.ITEMOVDESC)<6 then r.ITEMOVDESC else LEFT(r.ITEMOVDESC,CHAR_LENGTH(r.ITEMOVDESC)-6) end
  where r.itemno<>'0'
    AND AR.INVOICEDATE >= '2017-03-01' AND AR.INVOICEDATE <= '2017-03-31'
    -- AND AR.INVOICENO like INVXXX
    -- AND AR.SALESMANID=SLSXXX
) x, COMPANY c
group by DistID, DistName, Salesman, SalesmanName, INVNumber, INVDate, Outlet, OutletName, OutletAddress,
  Nomor, SKUCode, ProductName, TotalQuantityPCS, UNIT, UNITPRICE, is_promo, TopDay
