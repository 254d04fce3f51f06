; The main module's text and string script functions, each with the answers a script gets; the
; failures are in the errors case.
(defun show (label value) (princ label) (princ ": ") (prin1 value) (terpri))

; Strings.
(show "trimmed" (mvlstrtrim "   a b  "))
(show "replaced" (mvlstrredu "ABAB" "AB" "XYZ"))
(show "not replaced again" (mvlstrredu "ABAB" "AB" "ABAB"))
(show "appended" (mvlstrredu "abc" "" "!"))
(show "centred" (mvlstrzent "abc" 8))
(show "cut" (mvlstrzent "abc" 2))
(show "words" (list (mvlgetword "a;;b" ";" 1) (mvlgetword "a;;b" ";" 2) (mvlgetword "a;;b" ";" 3)
                    (mvlgetword "a;;b" ";" 4)))
(show "first character separates" (mvlgetword "a,b" ",;" 2))
(show "word list" (mvlstrlst '(("CHAIN" ";alpha;;beta;") ("sep" ";"))))
(show "no words" (mvlstrlst '(("SEP" " ") ("CHAIN" "   "))))

; Dates.
(show "date number" (mvldachg "31.01.2024" "12:30"))
(show "blank hour" (mvldachg "05.11.1999" " 7:45"))
(show "no time" (mvldachg "05.11.1999" ""))
(show "formatted" (mvldatex "DD.MM.YYYY HH:II" "YYYY" "20240131.1230"))
(show "default format" (mvldatex "" "YY/MM/DD" "20240131.123"))
(show "today's year" (= (mvldatex "YYYY" "" nil) (itoa (fix (/ (getvar "CDATE") 10000)))))

; Numbers as texts: zeros kept or dropped whatever DIMZIN says, and DIMZIN put back.
(setvar "DIMZIN" 4)
(show "kept" (list (mvlrtos 1.5 2 4) (mvlrtos 0.5 2 2)))
(show "dropped" (list (mvlrtos2 1.5 2 4) (mvlrtos2 0.5 2 2) (mvlrtos2 3.0 2 3)))
(setvar "LUPREC" 1)
(show "drawing's precision" (mvlrtos 2.0))
(show "DIMZIN" (getvar "DIMZIN"))
(show "text and number" (mvltxmax "Part{12.5}"))
(show "no number" (mvltxmax "Part"))
(show "read numbers" (list (mvlatof2 "12.5 mm") (mvlatof2 "-3") (mvlatof2 "mm 12")))

; Text boxes: 4 characters of height 2 are 8 long; turned a quarter round.
(setq t1 (entmakex '((0 . "TEXT") (10 1.0 2.0 0.0) (40 . 2.0) (1 . "ABCD") (50 . 1.5707963267948966))))
(defun rounded (pts) (mapcar '(lambda (p) (mapcar '(lambda (c) (/ (fix (+ (* c 1000) (if (minusp c) -0.5 0.5))) 1000.0)) p)) pts))
(show "turned box" (rounded (mvltextbox (list (list "ELIST" (entget t1))))))
(show "with margin" (rounded (mvltextbox (list (list "elist" (entget t1)) (list "RAND" T) (list "MTEXT" 1)))))
(show "length" (mvltexlen (list (list "ELIST" (entget t1)))))
(setq m1 (entmakex '((0 . "MTEXT") (10 100.0 50.0 0.0) (40 . 2.5) (71 . 5) (1 . "WIDTH"))))
(show "centred box" (rounded (mvltextbox (list (list "ELIST" (entget m1))))))
(show "not a text" (mvltextbox (list (list "ELIST" '((0 . "LINE") (10 0.0 0.0 0.0))))))

; Fitting: at most 3 heights long, a fit text becomes left-aligned at its first point.
(setq t2 (entmakex '((0 . "TEXT") (10 1.0 2.0 0.0) (11 9.0 2.0 0.0) (40 . 2.0) (1 . "ABCD") (72 . 5))))
(setq fitted (mvltxcorr (entget t2) 3))
(show "fitted" (list (cdr (assoc 41 fitted)) (cdr (assoc 72 fitted)) (cdr (assoc 11 fitted))))
(entmod fitted)
(show "written" (cdr (assoc 41 (entget t2))))
(show "no alignment group" (mvltxcorr '((0 . "TEXT") (1 . "AB") (40 . 1.0)) 1))
