; The pattern of a hatch read and changed by keys, adapted to a minimum of lines per loop, and
; the pattern names of a file.
(show "read only" (list (upd nil) (stored)))
(show "nil values set nothing" (list (upd '(("ANG" nil) ("SPACE" nil) ("TYPE" nil))) (stored)))
; A table of keys: each sets its field, angles in degrees and stored in radians.
(foreach keys '((("ANG" 45.0)) (("SPACE" 2.0)) (("FLAG" 1)) (("ANG" 90.0) ("SPACE" 1.0) ("FLAG" 0))
                (("TYPE" "pattern") ("NAME" "grid") ("SCALE" 2.0))
                (("SCALE" 0.5)) (("SPACE" 9.0)) (("TYPE" "user")))
  (show keys (list (upd keys) (stored))))
; Adaptation: lines per loop against the minimum.
(upd '(("TYPE" "U") ("SPACE" 2.0) ("ANG" 0.0)))
(show "enough lines" (list (mvlhtcadapt (list (list "ENAME" h) (list "MINLINES" 2))) (stored)))
(show "finer" (list (mvlhtcadapt (list (list "ENAME" h) (list "MINLINES" 20))) (stored)))
; Far too few lines: at most five passes, each as fine as the lines per loop ask, and a pass too
; fine to evaluate is taken back.
(show "five passes at most" (list (mvlhtcadapt (list (list "ENAME" h) (list "MINLINES" 30000)))
                                  (rtos (cadr (assoc "SPACE" (mvlhtcupd (list (list "ENAME" h))))) 1 3)))
(upd '(("SPACE" 2.0)))
(mvlcfgset "mvl@hatch" "AutoAdapt" 0)
(show "adaptation off" (list (mvlhtcadapt (list (list "ENAME" h) (list "AUTO" 0) (list "MINLINES" 20))) (stored)))
(show "switched on by the call" (list (mvlhtcadapt (list (list "ENAME" h) (list "AUTO" 1) (list "MINLINES" 20))) (stored)))
(mvlcfgset "mvl@hatch" "AutoAdapt" 1)
(upd '(("SPACE" 2.0)))
(mvlcfgset "mvl@hatch" "MinLines" 20)
(show "configured minimum, the entity found in plain arguments" (list (mvlhtcadapt 1 h) (stored)))

; Pattern names.
(show "names" (mvlhtcpat (strcat dir "/names")))
(show "missing" (mvlhtcpat (strcat dir "/nosuch.pat")))
; A bare name is looked up where the host's findfile looks too (the support files shipped beside
; the modules): the same file, the same names.
(show "found as findfile finds it"
      (list (not (null (findfile "korvane.pat"))) (equal (mvlhtcpat "korvane.pat") (mvlhtcpat (findfile "korvane.pat")))
            (car (mvlhtcpat "korvane.pat"))))
(princ)
