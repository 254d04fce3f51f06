; Saved for an older format (code 8): the file keeps "DWGSETTINGS" as an extension record and
; drops the other settings; the drawing in memory keeps them all.
(setvar "CMDECHO" 0)
(command "_.SAVEAS" 8 "settings_older")
(prin1 (knvlistdwgsettings))
(princ)
