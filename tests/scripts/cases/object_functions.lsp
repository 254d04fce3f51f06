; The object functions through the script face on a small drawing: complex and simple objects
; made, listed, selected, checked, edited field by field, dissolved, deleted and erased, the
; clear-up of a set that holds part of an object, an object on a locked layer, and an object of
; 250 lines spread over an extension entity. Entities are shown by handle.
(defun mk (x y) (entmake (list '(0 . "LINE") (list 10 x y 0.0) (list 11 x (+ y 5.0) 0.0))) (entlast))
; The handle and the extended data of an entity, erased ones too (brought back for the reading).
(defun readable (e f / r)
  (if (entget e) (f e) (progn (entdel e) (setq r (f e)) (entdel e) r)))
(defun hd (e) (if e (readable e (lambda (x) (cdr (assoc 5 (entget x)))))))
(defun xd (e) (readable e (lambda (x) (cdr (assoc -3 (entget x '("*")))))))
(defun apps (e) (mapcar 'car (xd e)))
(defun hds (l) (mapcar 'hd l))
(defun show (label v) (princ (strcat "\n" label ": ")) (prin1 v) (princ))
(defun members (o) (hds (cadr (assoc "ENT" (mvlobjgetents (list (list "OBJ" o)))))))

(setq a (mk 0.0 0.0) b (mk 1.0 0.0) c (mk 2.0 0.0) d (mk 3.0 0.0))
; A complex object of a set, with the defaults (owner "mvl", HIER 1).
(setq o (mvlobjcollectc (list (list "SS" (ssadd b (ssadd a))) '("SORT" "A" "B"))))
(show "carrier" (hd o))
(show "carrier data" (xd o))
(show "member data" (xd a))
(show "members" (members o))
(show "members as set" (sslength (cadr (assoc "SS" (mvlobjgetents (list (list "OBJ" o) '("RETSS" T)))))))
; A complex object of the entities made after LASTENT, a list of types in one enclosing list.
(setq last (entlast) e (mk 4.0 0.0) f (mk 5.0 0.0))
(setq p (mvlobjcollectc (list (list "LASTENT" last) '("SORT" ("C")) '("OWNER" "MVQ") '("HIER" 3)
                              '("XAPPL" "FOREIGN") '("XVER" "2") '("XDATA" ((1000 . "x") (1070 . 7))))))
(show "after LASTENT" (members p))
(show "types and foreign data" (apps p))
(show "foreign data" (cdr (assoc "MAVREN_FOREIGN_2" (xd p))))
; A simple object of one entity.
(setq s (mvlobjcollectc (list (list "ENT" c) '("SORT" "S1") '("NOSEL" T))))
(show "simple is its entity" (equal s c))
(show "simple data" (apps c))

; Selection by owner and type: the scan finds simple objects.
(show "ssgetx S1" (hds (mvlobjssgetx '(("SORT" "S1")))))
(show "ssgetx owner only" (hds (mvlobjssgetx '(("OWNER" "mvl") ("GROUP" 2)))))
(show "ssgetx current space" (hds (mvlobjssgetx '(("SORT" "S1") ("GROUP" 10)))))
(show "ssgetx RETSS" (sslength (mvlobjssgetx '(("SORT" "s1") ("RETSS" T)))))
(show "ssgetx none" (mvlobjssgetx '(("SORT" "NONE"))))
(show "ssgetx none RETSS" (mvlobjssgetx '(("SORT" "NONE") ("RETSS" T))))

; The object of an entity, and the check.
(show "ref A" (hd (mvlobjref (list (list "ENT" a) '("SORT" "A")))))
(show "ref B owner" (hd (mvlobjref (list (list "ENT" a) '("OWNER" "MVL") '("SORT" "B")))))
(show "ref of a plain entity" (mvlobjref (list (list "ENT" d) '("SORT" "A"))))
(show "check member" (mvlobjchk (list (list "OBJ" o) (list "ENT" a))))
(show "check not a member" (mvlobjchk (list (list "OBJ" o) (list "ENT" d))))
(show "check GRA" (mvlobjchk (list (list "OBJ" o) (list "ENT" d) '("TEST" "GRA"))))
(show "check of a simple object" (mvlobjchk (list (list "OBJ" s))))

; Editing field by field.
(setq before (xd o))
(show "edit OBJ only" (mvlobjeditc (list (list "OBJ" o))))
(show "unchanged" (equal before (xd o)))
(show "edit types and hierarchy" (mvlobjeditc (list (list "OBJ" o) '("SORTADD" "T2") '("SORTDEL" ("A")) '("HIER" 5))))
(show "types now" (apps o))
(show "hierarchy now" (assoc "MAVREN_MVLODEF_13" (xd o)))
(show "edit members" (mvlobjeditc (list (list "OBJ" o) (list "SSADD" (ssadd d)) (list "SSDEL" (ssadd b)))))
(show "members now" (members o))
(show "removed member data" (xd b))
(show "edit flags" (mvlobjeditc (list (list "OBJ" o) '("NEWMANEDIT" 1) '("NEWBEHIND" 1) (list "REACTOR" (list c)))))
(show "flags now" (assoc "MAVREN_MVLODEF_13" (xd o)))
(show "edit foreign data" (mvlobjeditc (list (list "OBJ" o) '("XAPPL" "FOREIGN") '("XVER" "2") '("XDATA" (1000 . "y")))))
(show "foreign now" (cdr (assoc "MAVREN_FOREIGN_2" (xd o))))
; A failing step writes nothing: the type added before it is not kept.
(setq before (xd o))
(show "edit failing step" (mvlobjeditc (list (list "OBJ" o) '("SORTADD" "T3") '("SORTDEL" "ABSENT"))))
(show "unchanged after the failure" (equal before (xd o)))

; Members of an object whose members were erased, and of a dissolved one.
(entdel e)
(show "without erased members" (members p))
(show "with erased members" (hds (cadr (assoc "ENT" (mvlobjgetents (list (list "OBJ" p) '("NOTEST" T)))))))
(entdel e)
(show "dissolve simple" (mvlobjexplode s))
(show "dissolved simple data" (apps c))
(show "dissolve complex" (mvlobjexplode p))
(show "own reference reset" (cdr (assoc "MAVREN_MVLOENT_13" (xd p))))
(show "back reference gone" (apps e))
(show "members of a dissolved object" (mvlobjgetents (list (list "OBJ" p))))
(show "GETERASED" (hds (cadr (assoc "ENT" (mvlobjgetents (list (list "OBJ" p) '("GETERASED" T)))))))
(show "dissolve it again" (mvlobjexplode p))

; Delete and erase.
(setq g (mk 6.0 0.0) h (mk 7.0 0.0) i (mk 8.0 0.0))
(setq q (mvlobjcollectc (list (list "SS" (ssadd g (ssadd h))) '("SORT" "DEL"))))
(show "delete complex" (mvlobjdelete q))
(show "members erased" (list (entget g) (entget h)))
(setq r (mvlobjcollectc (list (list "ENT" i) '("SORT" "ER"))))
(show "erase with DILI" (mvlobjerase (list (list "GROUP" r) '("DILI" 3))))
(show "erased" (entget i))
; The dispatch-list data as a list, nil for none, or as values of their own.
(foreach data '(((1 2)) (nil) (1 2))
  (setq j (mk 9.0 0.0))
  (setq r (mvlobjcollectc (list (list "ENT" j) '("SORT" "ER"))))
  (show "erase with DILI data" (list data (mvlobjerase (list (list "GROUP" r) (append '("DILI" 3) data))) (entget j))))
; The object goes; then no dispatch list answers to the id, so the update of ENT's entry fails.
(setq j (mk 9.0 0.0))
(setq r (mvlobjcollectc (list (list "ENT" j) '("SORT" "ER"))))
(show "erase with DILI and ENT" (mvlobjerase (list (list "GROUP" r) '("DILI" 3 (1 2)) (list "ENT" a))))
(show "erased before the update" (entget j))

; Clear-up of a set holding part of an object: the object is dissolved, so that neither the
; selected member nor the other one refers to it, and it answers as dissolved.
(setq k1 (mk 10.0 0.0) k2 (mk 11.0 0.0))
(setq t1 (mvlobjcollectc (list (list "SS" (ssadd k1 (ssadd k2))) '("SORT" "CLR"))))
(show "clear-up" (mvlobjclearup (ssadd k1)))
(show "members after clear-up" (mvlobjgetents (list (list "OBJ" t1))))
(show "check after clear-up" (mvlobjchk (list (list "OBJ" t1) (list "ENT" k2))))
(show "object of the other member" (mvlobjref (list (list "ENT" k2) '("SORT" "CLR"))))
(show "selected member" (apps k1))
(show "other member" (apps k2))
(setq k3 (mk 12.0 0.0) k4 (mk 13.0 0.0))
(setq t2 (mvlobjcollectc (list (list "SS" (ssadd k3 (ssadd k4))) '("SORT" "CLR"))))
(show "clear-up of an entity" (mvlobjclearup k3))
(show "its back reference" (apps k3))

; An object on a locked layer can be neither deleted nor dissolved.
(entmake '((0 . "LAYER") (100 . "AcDbSymbolTableRecord") (100 . "AcDbLayerTableRecord") (2 . "LK") (70 . 0)))
(setq m (mk 14.0 0.0))
(entmod (subst '(8 . "LK") (assoc 8 (entget m)) (entget m)))
(setq u (mvlobjcollectc (list (list "ENT" m) '("SORT" "LOCK"))))
(setq lk (tblobjname "LAYER" "LK"))
(entmod (subst '(70 . 4) (assoc 70 (entget lk)) (entget lk)))
(show "delete on a locked layer" (mvlobjdelete m))
(show "dissolve on a locked layer" (mvlobjexplode m))
(show "still there" (list (hd m) (apps m)))
; A member on a locked layer refers back to its new object like any other; the layer stays locked.
(setq m2 (mk 15.0 0.0) m3 (mk 16.0 0.0))
(entmod (subst '(70 . 0) (assoc 70 (entget lk)) (entget lk)))
(entmod (subst '(8 . "LK") (assoc 8 (entget m2)) (entget m2)))
(entmod (subst '(70 . 4) (assoc 70 (entget lk)) (entget lk)))
(setq v (mvlobjcollectc (list (list "SS" (ssadd m2 (ssadd m3))) '("SORT" "LOCK2"))))
(show "member on a locked layer" (list (apps m2) (length (members v)) (mvlobjchk (list (list "OBJ" v) (list "ENT" m2)))))
(show "layer still locked" (cdr (assoc 70 (entget lk))))

; 250 lines: the member list continues on an extension entity.
(setq n 0 last (entlast))
(repeat 250 (mk n 20.0) (setq n (1+ n)))
(setq big (mvlobjcollectc (list (list "LASTENT" last) '("SORT" "BIG"))))
(show "members of 250" (length (members big)))
(setq next (cadr (member '(1000 . "NEXT") (cdr (assoc "MAVREN_MVLOLIS_13" (xd big))))))
(show "extension" next)
(setq ext (handent (cdr next)))
(show "extension data" (apps ext))
(show "dissolve 250" (mvlobjexplode big))
(show "extension erased" (entget ext))

(show "setup" (mvlobjsetup))

; The check's codes: a copy of a carrier made from its data names the original as its own
; reference (0x1012) and is not in the drawing's object cache (0x1008); WARN letters are taken.
(setq w1 (mk 20.0 0.0) w2 (mk 21.0 0.0))
(setq wo (mvlobjcollectc (list (list "SS" (ssadd w1 (ssadd w2))) '("SORT" "CHK"))))
(entdel wo)
(setq wl (entget wo '("*")))
(entdel wo)
(entmake wl)
(setq wc (entlast))
(show "check own reference of a copy" (mvlobjchk (list (list "OBJ" wc) '("TEST" "M"))))
(show "check cache of a copy" (mvlobjchk (list (list "OBJ" wc) '("TEST" "L"))))
(show "check cache" (mvlobjchk (list (list "OBJ" wo) '("TEST" "L"))))
(show "check O not a member" (mvlobjchk (list (list "OBJ" wo) (list "ENT" a) '("TEST" "O"))))
(show "check M with a non-member" (mvlobjchk (list (list "OBJ" wo) (list "ENT" a) '("TEST" "M"))))
(show "check WARN" (mvlobjchk (list (list "OBJ" wo) (list "ENT" w1) '("WARN" "RG"))))
(princ "\ndone")
