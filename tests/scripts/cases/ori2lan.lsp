; Translation of original files: a table, a dialog source and a plain source written to the work
; folder, translated with the options a script gives; each case prints its result code and the
; target (and the protocol where it tells more). The protocol goes to the temporary path, which
; the test sets to tmp_path in the work folder.
(defun put (name lines / f)
  (setq f (open name "w"))
  (foreach l lines (write-line l f))
  (close f))
(defun show (name / f l)
  (if (setq f (open name "r"))
    (progn (while (setq l (read-line f)) (princ "  | ") (princ l) (terpri)) (close f))
    (progn (princ "  (no file)") (terpri))))
(defun run (label args)
  (princ label) (princ ": ") (prin1 (apply 'mvlori2lan args)) (terpri))

(put "o2l_table.mld"
     '("; translation table"
       "/lg DEU ENG"
       "  /cp ansi_1252 ansi_1252"
       "DCL-0001 \"Schraube\" \"Screw\""
       "DCL-0002 ~Mutter~ ~Nut~"
       "dcl-0003 [Scheibe] [Washer]"
       "DCL-0002 \"second\" \"second\""
       "DCL-0004 \"nur deutsch\""))
(put "o2l_src.dcl"
     '("label = DCL-0001~; // DCL-0001"
       "text = DCL-0002~DCL-0003x;"
       "missing = DCL-0009~;"
       "short = DCL-0004;"))
(put "o2l_src.txt" '("a DCL-0001~ b ; DCL-0002 stays" "DCL-0003/*c*/"))

(run "dialog, English" '("o2l_src.dcl" "o2l_out.dcl" "/L=ENG" "/F=o2l_table.mld" "/Q"))
(show "o2l_out.dcl")
(show "tmp_path/ori2lan.pro")
(run "plain, German, separator kept, header" '("o2l_src.txt" "o2l_out.txt" "/l=deu" "/f=o2l_table.mld" "/I" "/W"))
(show "o2l_out.txt")
(run "unknown language: the first" '("o2l_src.txt" "o2l_out.txt" "/L=FRA" "/F=o2l_table.mld" "/Q"))
(show "o2l_out.txt")
(run "star: the first" '("o2l_src.txt" "o2l_out.txt" "/L=*" "/F=o2l_table.mld" "/E=/"))
(show "o2l_out.txt")
(run "wait for a key, none queued" '("o2l_src.dcl" "o2l_out.dcl" "/L=ENG" "/F=o2l_table.mld" "/Q" "/A"))

(put "o2l_empty.mld" '("/lg DEU" "/cp ansi_1252"))
(run "table without entries: copied" '("o2l_src.txt" "o2l_copy.txt" "/L=DEU" "/F=o2l_empty.mld"))
(show "o2l_copy.txt")

; Failures leave an existing target as it was.
(put "o2l_keep.txt" '("keep me"))
(put "o2l_nocp.mld" '("/lg DEU" "DCL-0001 \"a\""))
(put "o2l_fewcp.mld" '("/lg DEU ENG" "/cp ansi_1252" "DCL-0001 \"a\" \"b\""))
(put "o2l_badcp.mld" '("/lg DEU" "/cp nopage" "DCL-0001 \"a\""))
(put "o2l_many.mld" '("/lg L1 L2 L3 L4 L5 L6 L7 L8 L9 L10 L11 L12 L13 L14 L15 L16 L17 L18 L19 L20 L21 L22 L23 L24 L25 L26 L27 L28 L29 L30 L31 L32 L33 L34 L35 L36 L37 L38 L39 L40" "/cp x"))
(run "same file" '("o2l_keep.txt" "O2L_KEEP.TXT" "/L=DEU" "/F=o2l_table.mld"))
(run "no value" '("o2l_src.txt" "o2l_keep.txt" "/L=" "/F=o2l_table.mld"))
(run "letter as separator" '("o2l_src.txt" "o2l_keep.txt" "/L=DEU" "/F=o2l_table.mld" "/E=x"))
(run "no separator" '("o2l_src.txt" "o2l_keep.txt" "/L=DEU" "/F=o2l_table.mld" "/E="))
(run "no table option" '("o2l_src.txt" "o2l_keep.txt" "/L=DEU" "/Q"))
(run "no language option" '("o2l_src.txt" "o2l_keep.txt" "/F=o2l_table.mld" "/Q"))
(run "separator without the others" '("o2l_src.txt" "o2l_keep.txt" "/E=#" "/Q"))
(run "nothing" '("o2l_src.txt" "o2l_keep.txt" "/Q" "/W"))
(run "no source" '("o2l_none.txt" "o2l_keep.txt" "/L=DEU" "/F=o2l_table.mld"))
(run "no table" '("o2l_src.txt" "o2l_keep.txt" "/L=DEU" "/F=o2l_none.mld"))
(run "no code-page line" '("o2l_src.txt" "o2l_keep.txt" "/L=DEU" "/F=o2l_nocp.mld"))
(run "too few code pages" '("o2l_src.txt" "o2l_keep.txt" "/L=ENG" "/F=o2l_fewcp.mld"))
(run "unknown code page" '("o2l_src.txt" "o2l_keep.txt" "/L=DEU" "/F=o2l_badcp.mld"))
(run "unknown target code page" '("o2l_src.txt" "o2l_keep.txt" "/L=DEU" "/F=o2l_table.mld" "/T=nopage"))
(run "too many languages" '("o2l_src.txt" "o2l_keep.txt" "/L=L1" "/F=o2l_many.mld"))
(run "target cannot be written" '("o2l_src.txt" "o2l_nodir/x.txt" "/L=DEU" "/F=o2l_table.mld"))
(show "o2l_keep.txt")
(run "too few arguments" '("o2l_src.txt" "o2l_keep.txt" "/L=DEU"))
(run "not a string" '("o2l_src.txt" "o2l_keep.txt" "/L=DEU" 5))
(princ "done")
