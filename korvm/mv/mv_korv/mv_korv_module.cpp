// The bridge module mv_korv.
