; knvtra over a small drawing with dictionaries the test writes: the user's dictionary over the
; system dictionary, normalised and captured matches, a named file, attributes and prompts in a
; block used twice, an invisible text; then keep source on, a user's edit, and the way back.
; Texts without translation are not asked about (WARN nil): the dialogs have their own case.
(defun show (label value) (princ label) (princ ": ") (prin1 value) (terpri))
(defun writefile (name lines / f) (setq f (open name "w")) (foreach l lines (write-line l f)) (close f) name)
(defun text-of (e) (cdr (assoc 1 (entget e))))
(defun record (e / x) (setq x (cdr (assoc -3 (entget e '("MAVREN_MVLTRA_*"))))) (if x (cdr (nth 3 (car x)))))
(defun make-text (value extra) (entmake (append (list '(0 . "TEXT") '(10 0.0 0.0 0.0) '(40 . 2.5) (cons 1 value)) extra)) (entlast))
(defun block-texts (name / e out)
  (setq e (cdr (assoc -2 (tblsearch "BLOCK" name))))
  (while e
    (setq out (cons (list (cdr (assoc 0 (entget e))) (text-of e) (cdr (assoc 3 (entget e)))) out))
    (setq e (entnext e)))
  (reverse out))
(defun attributes (ins / e out)
  (setq e (entnext ins))
  (while (= (cdr (assoc 0 (entget e))) "ATTRIB") (setq out (cons (text-of e) out) e (entnext e)))
  (reverse out))
(defun settings () (cdr (assoc "TRANSSETTINGS" (knvlistdwgsettings))))

(setq header '("/LG DEU ENU FRA" "/CP ansi_1252 ansi_1252 ansi_1252"))
(writefile "mvltrau.mld"
  (append header '("0001 \"Schraube\" \"Bolt\" \"Boulon\""
                   "0002 \"Blatt %d von %d\" \"Sheet %d of %d\" \"Feuille %d de %d\""
                   "0003 \"Schnitt %1(?-?)\" \"Section %1\" \"Coupe %1\""
                   "0004 \"Bauteil\" \"Component\" \"Composant\""
                   "0005 \"Anzahl\" \"Quantity\" \"Quantite\"")))
(writefile "named.mld" (append header '("0001 \"Welle\" \"Shaft\" \"Arbre\"")))
(writefile "mvltras.mld"
  (append header '("0001 \"Schraube\" \"Screw\" \"Vis\""
                   "0002 \"Mutter\" \"Nut\" \"Ecrou\""
                   "0003 \"Schnitt %1\" \"Section %1\" \"Coupe %1\"")))
; The dictionaries of the run's folder: the language-file folder, the user's and the project's.
(show "folders set" (list (mvlcfgset "mvl@Paths" "MldPath" "./") (mvlcfgset "mvl@tools@trans" "userpath" "./")
                          (mvlcfgnew "mvl" "tools@trans" "projectpath" '(("TYPE" "MvlCfgPath") ("SILENT" T)))
                          (mvlcfgset "mvl@tools@trans" "projectpath" "./")))

(setq bolt (make-text "Schraube" nil)
      nut (make-text "Mutter" nil)
      sheet (make-text "blatt  2 von  5 " nil)
      section (make-text "Schnitt A-A" nil)
      cut (make-text "Schnitt AB" nil)
      unknown (make-text "Unbekannt" nil)
      number (make-text "12.5" nil)
      hidden (make-text "Schraube" '((60 . 1))))
(entmake '((0 . "MTEXT") (10 0.0 0.0 0.0) (40 . 2.5) (1 . "Welle")))
(setq shaft (entlast))
(entmake '((0 . "BLOCK") (2 . "TB") (70 . 2) (10 0.0 0.0 0.0)))
(entmake '((0 . "ATTDEF") (10 0.0 0.0 0.0) (40 . 2.5) (1 . "Bauteil") (2 . "QTY") (3 . "Anzahl") (70 . 0)))
(entmake '((0 . "TEXT") (10 0.0 5.0 0.0) (40 . 2.5) (1 . "Bauteil")))
(entmake '((0 . "ENDBLK")))
(foreach value '("Schraube" "Mutter")
  (entmake '((0 . "INSERT") (2 . "TB") (66 . 1) (10 0.0 0.0 0.0)))
  (entmake (list '(0 . "ATTRIB") '(10 0.0 0.0 0.0) '(40 . 2.5) (cons 1 value) '(2 . "QTY") '(70 . 0)))
  (entmake '((0 . "SEQEND")))
  (setq inserts (cons (entlast) inserts)))
(setq inserts (reverse inserts))

(show "settings before the first run" (settings))
(princ "\n--- DEU -> ENU, normalised, ignoring case, prompts, a named file")
(knvtra '(("WARN" nil) ("SRCLANG" "DEU") ("DSTLANG" "ENU") ("TEXTNORM" T) ("IGNORECASE" T) ("ATTPROMPT" T)
          ("FILES" "named.mld")))
(terpri)
(show "texts" (mapcar 'text-of (list bolt nut sheet section cut unknown number hidden shaft)))
(show "records (keep source off)" (mapcar 'record (list bolt nut sheet)))
(show "block" (block-texts "TB"))
(show "attributes" (mapcar 'attributes inserts))
(show "settings" (settings))
(show "target language afterwards" (mvlcfgget "mvl@system@altlang"))

(princ "\n--- DEU -> FRA, keep source, no prompts")
(setq bolt (make-text "Schraube" nil) nut (make-text "Mutter" nil))
(knvtra '(("WARN" nil) ("SRCLANG" "DEU") ("DSTLANG" "FRA") ("UPRESERVE" T) ("ATTPROMPT" nil)))
(terpri)
(show "texts" (mapcar 'text-of (list bolt nut)))
(show "records" (mapcar 'record (list bolt nut)))
(show "prompt left alone" (block-texts "TB"))
(entmod (subst '(1 . "Schraube") (assoc 1 (entget nut)) (entget nut)))

(princ "\n--- bad options")
(knvtra '(("SRCLANG" "XYZ") ("DSTLANG" "XYZ")))
(knvtra '(("SRCLANG" 5)))
(knvtra '(("DSTLANG")))
(terpri)
(princ "\n--- FRA -> DEU: the sources translate again, the edited text is looked up as it stands")
(knvtra '(("WARN" nil) ("SRCLANG" "DEU") ("DSTLANG" "DEU")))
(knvtra '(("WARN" nil) ("SRCLANG" "FRA") ("DSTLANG" "DEU") ("UPRESERVE" T)))
(terpri)
(show "texts" (mapcar 'text-of (list bolt nut)))
(show "records" (mapcar 'record (list bolt nut)))

(show "settings" (settings))
(show "target language afterwards" (mvlcfgget "mvl@system@altlang"))
(princ)
