; The main module's basic and message-catalogue script functions, each with the answers a script
; gets; the failures are in the errors case.
(defun show (label value) (princ label) (princ ": ") (prin1 value) (terpri))

; Texts and code pages.
(show "framework directory ends with a slash" (= (substr (mavrenpd) (strlen (mavrenpd))) "/"))
(show "yes and no, arguments ignored" (list (mvlja) (mvlnein 1 "x")))
(show "search" (list (mvlsearc "b" "abc") (mvlsearc "x" "abc") (mvlsearc "" "abc")))
(show "spans" (list (mvlstrspn "aab" "a") (mvlstrcspn "aab" "b") (mvlstrcspn "aab" "")))
(show "first of a set" (list (mvlstrpbrk "abc" "xyz") (mvlstrpbrk "abc" "cb")))
(show "last character" (list (mvlstrrchr "abca" 97) (mvlstrrchr "abc" 120) (mvlstrrchr "abc" 0)))
(show "character lengths" (list (mvlpgdb "a\303\244") (mvlpgdb "a\303\244" 1) (mvlpgdb "a\303\244" 2) (mvlpgdb "a" 1)))
(setq ansi (mvlpgts '(("STR" "Stra\303\237e") ("DESTCP" "ansi_1252"))))
(show "converted to ansi_1252" (strlen ansi))
(show "and back" (mvlpgts (list (list "STR" ansi) '("SRCCP" "ansi_1252"))))
(show "double-byte page" (mvlpgts (list (list "STR" (mvlpgts '(("STR" "\350\241\250") ("DESTCP" "dos932")))) '("SRCCP" "dos932"))))

; Association lists.
(show "pairs" (mvlbasoli "a" 1 "b" "x"))
(show "lists and reals" (mvlbasoli "pt" '(1 2 3) "nested" '((1 2) (3 . 4)) "r" 2.5 "n" nil))
(show "no arguments" (mvlbasoli))
(show "printed" (mvlprompt "\nprinted by mvlprompt\n"))

; Messages.
(show "module initialised" (mvlmsgini))
(show "with languages" (mvlmsgini '(("MODUL" "mvl") ("LANGUAGE" "ENU") ("ALTLANG" "ENU"))))
(show "catalogue message" (mvlmsg "mvlsys" 23))
(show "module message" (mvlmsgformod "mvl" "mvlsys" 24))
(show "status" (mvlmsgstat))
(show "language file" (list (mvlgetmsg "basmsg" 1) (mvlgetmsg "basmsg" 32000)))
(show "long text whole" (strlen (mvlgetmsg "basmsg" 2)))
(show "expanded" (list (mvlevalstr) (mvlevalstr nil) (mvlevalstr "plain") (mvlevalstr "(mvlmsg mvlsys 24)")))
(show "released" (list (mvlmsgrelmem nil "mvlsys") (mvlmsgrelmem "mvl" nil) (mvlmsg "mvlsys" 23)))
