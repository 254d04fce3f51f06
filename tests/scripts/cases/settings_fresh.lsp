; Reopened, the extension record does not count (a script runs: nothing is said): the settings
; start anew (the translation's made again with their defaults).
(prin1 (knvlistdwgsettings))
(princ "\n")
(tsettings-set "DWGSETTINGS" "Fresh" 1)
(prin1 (knvlistdwgsettings))
(princ)
