; Solids of XML part descriptions through the host's stand-in of the product's modules: the
; parts in the bridge module's order with their ids, their volumes and extents from the kernel,
; a document the bridge module refuses (nil, nothing added), descriptions refused for a bound or
; a malformed region (the reason on the command line: no one is there to answer the message
; box), and the thread types of the standard choosing how much of a thread is cut.
(defun rounded (v)
  (cond ((numberp v) (/ (fix (+ (* v 1000) (if (minusp v) -0.5 0.5))) 1000.0))
        ((listp v) (mapcar 'rounded v))
        (T v)))
(defun show (parts)
  (foreach p parts
    (prin1 (car p))
    (princ " ")
    (prin1 (rounded (korv_solid_props (cadr p))))
    (terpri))
  (princ (strcat (itoa (length parts)) " parts\n")))
(defun count-solids (/ e n)
  (setq e (entnext) n 0)
  (while e
    (if (= (cdr (assoc 0 (entget e))) "3DSOLID") (setq n (1+ n)))
    (setq e (entnext e)))
  n)
(show (korv_solids_from_xml (strcat xmldir "/solids/ok_nested_assemble.xml")))
(prin1 (korv_solids_from_xml (strcat xmldir "/solids/bad_assemble_op_union.xml"))) (terpri)
(prin1 (korv_solids_from_xml (strcat xmldir "/deep/deep_part3d.xml"))) (terpri)
(prin1 (korv_solids_from_xml (strcat xmldir "/deep/deep_loops.xml"))) (terpri)
(prin1 (korv_solids_from_xml (strcat xmldir "/solids/bad_open_chain.xml"))) (terpri)
(princ (strcat (itoa (count-solids)) " solids in the drawing\n"))
(show (korv_solids_from_xml (strcat xmldir "/part_slot.xml")))
(korv_thread_types 0 0)
(show (korv_solids_from_xml (strcat xmldir "/solids/ok_thread_outer.xml")))
(korv_thread_types 2 2)
(show (korv_solids_from_xml (strcat xmldir "/solids/ok_thread_outer.xml")))
(princ)
