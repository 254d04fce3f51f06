; Drawing settings kept by another module through the settings service: the listing shows them
; with their values, names ordered without regard to case; a value of another kind is refused.
(tsettings-set "DWGSETTINGS" "scale" 2.5)
(tsettings-set "DWGSETTINGS" "Count" 7)
(tsettings-set "DWGSETTINGS" "Title" "Plate 1")
(tsettings-set "DWGSETTINGS" "flag" T)
(tsettings-set "TRANSSETTINGS" "Language" "de")
(princ (tsettings-set "DWGSETTINGS" "COUNT" "seven"))
(princ "\n")
(prin1 (knvlistdwgsettings))
(princ "\n")
(prin1 (knvlistdwgsettings "transsettings"))
(princ)
