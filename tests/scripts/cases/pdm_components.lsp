; The client stand-in places components from a small part file: loaded and placed at a locator
; with attribute values, dragged into place by queued cursor samples, cancelled while dragged,
; and attached as an external reference; the references checked with entget.
(setvar "CMDECHO" 0)
(defun names (events) (mapcar 'car events))
(defun groups (e codes) (mapcar '(lambda (c) (cdr (assoc c (entget e)))) codes))
(defun attribs (e / out)
  (while (and (setq e (entnext e)) (= (cdr (assoc 0 (entget e))) "ATTRIB"))
    (setq out (cons (list (cdr (assoc 2 (entget e))) (cdr (assoc 1 (entget e)))) out)))
  (reverse out))
; The part: a rectangle's two sides, the attribute definitions PARTNO and NOTE, the constant MAT.
(defun write-part (file / f)
  (setq f (open file "w"))
  (foreach l '("0" "SECTION" "2" "ENTITIES"
             "0" "LINE" "8" "0" "10" "0.0" "20" "0.0" "30" "0.0" "11" "8.0" "21" "0.0" "31" "0.0"
             "0" "LINE" "8" "0" "10" "8.0" "20" "0.0" "30" "0.0" "11" "8.0" "21" "4.0" "31" "0.0"
             "0" "ATTDEF" "8" "0" "10" "1.0" "20" "1.0" "30" "0.0" "40" "0.5" "1" "P-0" "3" "Part" "2" "PARTNO" "70" "0"
             "0" "ATTDEF" "8" "0" "10" "1.0" "20" "2.0" "30" "0.0" "40" "0.5" "1" "-" "3" "Note" "2" "NOTE" "70" "0"
             "0" "ATTDEF" "8" "0" "10" "1.0" "20" "3.0" "30" "0.0" "40" "0.5" "1" "steel" "3" "Material" "2" "MAT" "70" "2"
             "0" "ENDSEC" "0" "EOF")
    (write-line l f))
  (close f))
(write-part "pc_part.dwg")
(write-part "pc_frame.dxf")
(korv_pdm "setEventSink" T)
(setq m (korv_pdm (korv_pdm "currentDrawing") "componentManager"))
(korv_pdm_events T)
(setq loc (korv_pdm "newLocator" '(20 10 0) 2))
(princ "\n; placed at the locator, the values written")
(setq c1 (korv_pdm m "createComponent" '(("FILENAME" "pc_part") ("BLOCKNAME" "PC_PART") ("EMBEDDED" 1)) loc
                   '(("DRAG" 0) ("SKIPATTRIBUTES" 0)) '(("PARTNO" "B-12") ("MAT" "wood"))))
(setq e1 (entlast))
(print (list (groups e1 '(0 2 10 41 42 43)) (attribs e1) (names (korv_pdm_events T))))
(print (korv_pdm c1 "describe"))
(princ "\n; dragged: two samples, one repeated, then the pick")
(korv_answers '("MOVE" 5 5 0) '("MOVE" 5 5 0) '("MOVE" 8 3 0) '(30 40 0))
(setq c2 (korv_pdm m "createComponent" '(("FILENAME" "pc_part") ("BLOCKNAME" "PC_PART") ("EMBEDDED" 1)) loc
                   '(("DRAG" 1) ("SKIPATTRIBUTES" 0)) '(("PARTNO" "B-13"))))
(setq e2 (entlast))
(print (list (groups e2 '(0 2 10 41)) (attribs e2) (names (korv_pdm_events T)) (> (length (korv_grlog)) 0)
             (korv_pdm c2 "translation")))
(princ "\n; dragged and cancelled: the first reference is gone")
(korv_answers '("MOVE" 1 1 0) "^C")
(print (list (korv_pdm m "createComponent" '(("FILENAME" "pc_part") ("BLOCKNAME" "PC_PART") ("EMBEDDED" 1)) nil
                       '(("DRAG" 1))) (eq (entlast) e2) (names (korv_pdm_events T))))
(princ "\n; without a context: no values; a name that is no symbol refused")
(setq c3 (korv_pdm m "createComponent" '(("FILENAME" "pc_part") ("BLOCKNAME" "PC_PART") ("EMBEDDED" 1)) nil nil
                   '(("PARTNO" "unused"))))
(print (list (groups (entlast) '(0 2 10 41)) (attribs (entlast)) (names (korv_pdm_events T))))
(print (list (korv_pdm m "createComponent" '(("FILENAME" "pc_part") ("BLOCKNAME" "PC<PART") ("EMBEDDED" 1)) nil nil)
             (names (korv_pdm_events T))))
(princ "\n; attached as an external reference under the file's name (\".dxf\" added)")
(setq c4 (korv_pdm m "createComponent" '(("FILENAME" "pc_frame")) loc nil))
(setq e4 (entlast))
(print (list (groups e4 '(0 2 10 41)) (attribs e4) (cdr (assoc 70 (tblsearch "BLOCK" "pc_frame")))
             (korv_pdm_events T)))
(princ)
