; Point requests with the Z-coordinate filter switched on by their snap settings: typed
; coordinates keep their height (OSNAPCOORD 2) unless the snaps win (0), which projects them. The
; settings of a request end with it: the filter is off again afterwards, the polar angle the
; request gave is the user's again, and the configuration keeps the user's setting.
(korv_answers "1,2,7")
(princ "\nplain: ") (prin1 (mvlinloc '(("D" nil) ("PR" "\nPoint: ") ("ST" (0.0 0.0 0.0)))))
(korv_answers "1,2,7")
(princ "\nZ filter on for the request: ")
(prin1 (mvlinloc '(("D" nil) ("PR" "\nPoint: ") ("ST" (0.0 0.0 0.0)) ("OSWIZEX_PAR" (("IGNOREZVALUE" T))))))
(setvar "OSNAPCOORD" 0)
(korv_answers "1,2,7")
(princ "\nZ filter on, snaps win over typed coordinates: ")
(prin1 (mvlinloc '(("D" nil) ("PR" "\nPoint: ") ("ST" (0.0 0.0 0.0)) ("OSWIZEX_PAR" (("IGNOREZVALUE" T) ("POLARANG" 0.5))))))
(korv_answers "1,2,7")
(princ "\npolar angle after the request: ") (prin1 (getvar "POLARANG"))
(princ "\nafterwards: ") (prin1 (getpoint "\nPoint: "))
(princ "\nsetting kept: ") (prin1 (mvlcfgget "mvl@oswiz@IgnoreZValue"))
(princ)
