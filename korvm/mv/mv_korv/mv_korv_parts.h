// The part a block reference shows (the one entity of the class "KvQrPart" in its block), and
// hyperlinks added to entities.
#pragma once

class KvDbObjectId;
class MvFileName;

// Adds a hyperlink (the file name's full text, the description, the sub-location; both may be
// null) to an entity, through the host's hyperlink protocol extension. An entity that has links
// already keeps them and answers 1 unless replace is set, which removes them first. 0; 1 when the
// entity cannot be opened for write or the links cannot be stored; 3 for an empty file name
// without a description.
int mvKorvAddHyperlink(const KvDbObjectId& entity, const MvFileName& fileName, const char* description,
                       const char* subLocation, bool replace);

// The part module "m3vdrami.kvx", when it is loaded and exports m3vPartIdFromBlockRefId, answers
// first (unless it answers 3); otherwise the block's entities (erased ones passed over) are
// searched for exactly one of the class "KvQrPart". 0 with the part's id; 1 (partId null) when the
// reference cannot be opened, is no block reference, or its block holds no such entity or more
// than one; 3 (partId untouched) for a null reference id.
int mvPartIdFromBlockRefId(KvDbObjectId& partId, const KvDbObjectId& blockRefId);
