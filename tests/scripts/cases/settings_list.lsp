; The settings of the drawing as the listing shows them.
(prin1 (knvlistdwgsettings))
(princ)
