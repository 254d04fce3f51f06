; The configuration script functions on a configuration folder of the run's own: paths, values
; and results, the metric and inch variants of a key, the script section's "@" names, the files
; and the listing. The failures are in the errors case.
(defun show (label value) (princ label) (princ ": ") (prin1 value) (terpri))
(defun firstline (name / f line)
  (if (setq f (open name "r")) (progn (setq line (read-line f)) (close f) line)))

; Paths: components joined or split, integers as their text, sections as lists, nil when missing.
(show "joined" (mvlcfgget "mvl@oswiz@UseFilter"))
(show "split" (mvlcfgget "mvl@oswiz" "UseFilter"))
(show "split case" (mvlcfgget "MVL" "OSWIZ" "usefilter"))
(show "integer" (list (mvlcfgnew "mvl" "drawing" "12" '(("TYPE" "MvlCfgShort") ("SILENT" T)))
                      (mvlcfgset "mvl@drawing" 12 7) (mvlcfgget "mvl@drawing" 12) (mvlcfgget "mvl@drawing@12")))
(show "section" (mvlcfgget "mvl@oswiz@oswiz1"))
(show "missing section" (mvlcfgget "mvl@nosuch" "x"))
(show "missing key" (mvlcfgget "mvl@oswiz" "nosuch"))

; The metric and inch variants of one key follow the drawing's measurement.
(setvar "MEASUREMENT" 0)
(show "inch" (list (mvlcfgget "mvl@drawing@CLineLen") (mvlcfgget "mvl@drawing" "Mvl_Fiso")))
(setvar "MEASUREMENT" 1)
(show "metric" (list (mvlcfgget "mvl@drawing@CLineLen") (mvlcfgget "mvl@drawing" "Mvl_Fiso")))
(show "set metric" (list (mvlcfgset "mvl@drawing" "CLineLen%M" 55.5) (mvlcfgget "mvl@drawing@CLineLen")
                         (mvlcfgget "mvl@drawing@CLineLen%I")))

; Storing: nil for a missing path or a value of the wrong kind.
(show "set" (list (mvlcfgset "mvl@oswiz" "CardNum" 3) (mvlcfgget "mvl@oswiz@CardNum")))
(show "set missing" (mvlcfgset "mvl@nosuch" "x" 1))
(show "set wrong kind" (list (mvlcfgset "mvl@oswiz@CardNum" "text") (mvlcfgget "mvl@oswiz@CardNum")))

; Making and removing: the script section's keys may hold "@", but CO and PATH go into its
; sub-sections; names that only begin with the section's are split as any other.
(show "new sections" (list (mvlcfgnew "mvl" "temp") (mvlcfgnew "mvl@temp@mvlscr") (mvlcfgnew "mvl@temp@mvlscr2")))
(show "key with @" (list (mvlcfgnew "mvl@temp@mvlscr@a@b" '(("TYPE" "MvlCfgString")))
                         (mvlcfgset "mvl@temp@mvlscr" "a@b" "x") (mvlcfgget "mvl@temp@mvlscr" "a@b")))
(show "PATH" (list (mvlcfgnew "mvl@temp@mvlscr@a") (mvlcfgnew "mvl@temp@mvlscr@a@PATH" '(("TYPE" "MvlCfgString")))
                   (mvlcfgset "mvl@temp@mvlscr@a@PATH" "p") (mvlcfgget "mvl@temp@mvlscr@a" "PATH")))
(show "other section" (list (mvlcfgnew "mvl@temp@mvlscr2@k" '(("TYPE" "MvlCfgShort") ("SILENT" T)))
                            (mvlcfgget "mvl@temp@mvlscr2@k")))
(show "silent" (list (mvlcfgnew "mvl@nosuch" "x" '(("SILENT" T)))
                     (mvlcfgnew "mvl@temp" "d" '(("TYPE" "MvlCfgShort") ("DWG" T) ("CFG" nil) ("SILENT" T)))))
(show "del" (list (mvlcfgdel "mvl@temp" "d") (mvlcfgget "mvl@temp@d") (mvlcfgdel "mvl@temp@d")))

; The update with its modes: the mode in force before; a negative one counts as 0.
(show "update" (list (mvlcfgupd 2) (mvlcfgupd -3) (mvlcfgupd 1) (mvlcfgupd)))

; Files: by name in the configuration folder, or by path.
(show "write" (mvlcfgwf '(("FNAME" "scr.cfg") ("MOD" "mvl" "temp") ("SELECT" 0))))
(mvlcfgset "mvl@temp@mvlscr" "a@b" "changed")
(show "read" (list (mvlcfgrf '(("FNAME" "scr.cfg") ("MOD" "mvl@temp") ("NOMSG" T))) (mvlcfgget "mvl@temp@mvlscr" "a@b")))
(show "read missing" (mvlcfgrf '(("FNAME" "nosuch.cfg") ("MOD" "mvl@temp") ("NOMSG" T))))
(show "write path" (list (mvlcfgwff '(("FNAME" "config_functions.tmp/part.cfg") ("MOD" "mvl@temp") ("SECTION" "mvlscr@a")))
                         (firstline "config_functions.tmp/part.cfg")))
(mvlcfgset "mvl@temp@mvlscr@a@PATH" "q")
(show "read path" (list (mvlcfgrff '(("FNAME" "config_functions.tmp/part.cfg") ("MOD" "mvl@temp@mvlscr@a") ("UPDATE" T)))
                        (mvlcfgget "mvl@temp@mvlscr@a@PATH")))

; The listing: a wrong module and a file that cannot be made are asked again; the default file
; is in the temporary folder; cancelling ends it.
(korv_answers "nosuch" "" "nodir/x.txt" "")
(c:mvlcfglist)
(terpri)
(show "listing" (firstline "config_functions.tmp/mvlprese.txt"))
(korv_answers "^C")
(c:mvlcfglist)
(terpri)
(princ "done")
