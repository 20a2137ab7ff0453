select SKUCode from (
  select r.ITEMNO as SKUCode
  from ARINVDET r
    left outer join ARINV a on a.ARINVOICEID=r.ARINVOICEID
  where r.itemno<>'0'
    AND a.DELIVERYORDER=0
    AND a.INVOICEDATE >= '2017-03-01' AND a.INVOICEDATE <= '2017-03-31'
    -- AND a.INVOICENO like INVXXX
    -- AND a.SALESMANID=SLSXXX
  UNION
  select r.ITEMNO as SKUCode
  from ARINVDET r
    left outer join ARINV a on a.ARINVOICEID=r.USEDINSIID
  where r.itemno<>'0'
    AND a.GETFROMDO=1
    AND a.INVOICEDATE >= '2017-03-01' AND a.INVOICEDATE <= '2017-03-31'
    -- AND a.INVOICENO like INVXXX
    -- AND a.SALESMANID=SLSXXX
  UNION
  select r.ITEMNO SKUCode
  from ARREFDET R
    left outer join ARREFUND AR on AR.ARREFUNDID=R.ARREFUNDID
  where r.itemno<>'0'
    AND AR.INVOICEDATE >= '2017-03-01' AND AR.INVOICEDATE <= '2017-03-31'
    -- AND AR.INVOICENO like INVXXX
    -- AND AR.SALESMANID=SLSXXX
) p
group by SKUCode
