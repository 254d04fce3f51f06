// Script functions over the matrix, vector and angle helpers. Each handler checks its arguments,
// calls the worker and sets its result.
#include <cmath>
#include <numbers>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvm/app/command_descriptor.h"
#include "korvm/base/getargs.h"
#include "korvm/base/matrix.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"

namespace {


// Hands a chain of elements to the host as a list.
int retElements(const KvRbChain& chain) {
  // An empty chain, such as a list that could not be built, becomes the error answer, so callers
  // may wrap the outcome of kvutBuildList without testing it first.
  if (!chain) return mvl_returnrserr();
  return mvl_answer(mvl_retlist(chain.get()));
}

// The matrix as its list of four row lists.
int retMatrix(const double matrix[4][4]) {
  // The worker builds 26 nodes: the outer list begin, four rows of six nodes (begin, four reals,
  // end) and the outer list end. Both outer nodes have to go before the chain reaches retElements,
  // otherwise the script would get the matrix nested one level too deep.
  KvRbChain list;
  if (!mvl_matrix2resbuf(matrix, list.out())) return mvl_returnrserr();
  // The rows without the outer frame: mvl_retlist frames a chain of lists itself.
  kvutDropRbs(list.inout(), list->next);
  // The loop stops at the node before the last. Of the 25 nodes left, that is the 24th, the list
  // end of the fourth row, so the drop that follows removes just the outer list end.
  resbuf* lastRow = list.get();
  while (lastRow->next->next) lastRow = lastRow->next;
  kvutDropRbs(&lastRow->next, nullptr);
  return retElements(list);
}

// Three points A, B, P and nothing more.
bool threePoints(double* a, double* b, double* p) {
  // Reading starts at the first argument; the helper advances both the position and the cursor.
  // The output arrays may be used only when the answer is true.
  int pos = 0;
  resbuf* cur = mvl_getargs();
  return mvl_init_getargs(&pos, &cur, RT3DPOINT, a, RT3DPOINT, b, RT3DPOINT, p, kArgEnd) == 1;
}

bool oneReal(double* value) {
  int pos = 0;
  resbuf* cur = mvl_getargs();
  return mvl_init_getargs(&pos, &cur, RTREAL, value, kArgEnd) == 1;
}

// When A and B coincide there is no line to drop onto, and the script gets A back as the foot.
int mvllot() {
  mvl_set_mvl_trace(1);
  double a[3], b[3], p[3], foot[3];
  if (!threePoints(a, b, p)) return mvl_returnrserr();
  mvl_lot(a, b, p, foot);
  return mvl_answer(mvl_retpoint(foot));
}

int mvldist_lp() {
  mvl_set_mvl_trace(1);
  double a[3], b[3], p[3], foot[3], distance = 0;
  if (!threePoints(a, b, p)) return mvl_returnrserr();
  mvl_dist_lp(a, b, p, foot, &distance);
  // The script gets a list of two elements, first the foot and then the distance from P to it.
  return retElements(KvRbChain(kvutBuildList(RT3DPOINT, foot, RTREAL, distance, 0)));
}

int mvlmirr_lp() {
  mvl_set_mvl_trace(1);
  double a[3], b[3], p[3], mirrored[3];
  if (!threePoints(a, b, p)) return mvl_returnrserr();
  mvl_mirr_lp(a, b, p, mirrored);
  return mvl_answer(mvl_retpoint(mirrored));
}

int mvlnormiere_vektor() {
  mvl_set_mvl_trace(1);
  double v[3], unit[3];
  int pos = 0;
  resbuf* cur = mvl_getargs();
  if (mvl_init_getargs(&pos, &cur, RT3DPOINT, v, kArgEnd) != 1) return mvl_returnrserr();
  // A vector not longer than 1e-10 comes back unchanged, so a script cannot count on length 1 for
  // every answer.
  mvl_normiere_vektor(v, unit);
  return mvl_answer(mvl_retpoint(unit));
}

int mvlvekparallel() {
  mvl_set_mvl_trace(1);
  double a[3], b[3], c[3], d[3], ratio = 0;
  int pos = 0;
  resbuf* cur = mvl_getargs();
  // The argument list closes with kArgRest here, where the other handlers in this file close
  // theirs with kArgEnd.
  if (mvl_init_getargs(&pos, &cur, RT3DPOINT, a, RT3DPOINT, b, RT3DPOINT, c, RT3DPOINT, d, kArgRest) != 1)
    return mvl_returnrserr();
  // Nil stands for "not parallel", which keeps it apart from a ratio. With A (0,0,0), B (2,0,0), C
  // (0,0,0) and D (-1,0,0) the vectors have lengths 2 and 1 and point opposite ways, so the answer
  // is -2.0.
  if (!mvl_vekparallel(a, b, c, d, &ratio)) return mvl_answer_nil();
  mvl_retreal(ratio);
  return mvl_returnrsrslt();
}

int mvlpoint_per_line() {
  mvl_set_mvl_trace(1);
  double a[3], b[3], p[3], distance = 0;
  int16_t mode = 0;
  int pos = 0;
  resbuf* args = mvl_getargs();
  resbuf* cur = args;
  // The reference (fourth argument) is a point or nil; it is looked at apart.
  if (mvl_init_getargs(&pos, &cur, RT3DPOINT, a, RT3DPOINT, b, RT3DPOINT, p, kArgSkip, RTSHORT, &mode, RTREAL,
                       &distance, kArgEnd) != 1)
    return mvl_returnrserr();
  // Stepping three nodes on relies on the argument check above having succeeded; before that the
  // nodes need not exist.
  const resbuf* refArg = args->next->next->next;
  const double* reference = nullptr;
  if (refArg->restype == RTPOINT || refArg->restype == RT3DPOINT) reference = refArg->resval.point;
  else if (refArg->restype != RTNIL) return mvl_returnrserr();
  // The reference is copied because a two-dimensional argument (RTPOINT) has no z to offer: its
  // third coordinate is set to 0 here, while a 3D point keeps its own.
  double refPoint[3];
  if (reference) {
    for (int i = 0; i < 3; ++i) refPoint[i] = refArg->restype == RTPOINT && i == 2 ? 0.0 : reference[i];
    reference = refPoint;
  }
  // Two places are enough, as the worker finds at most one point on each side of the line. A mode
  // it does not know finds none and ends in nil.
  double points[2][3];
  int16_t count = 0;
  // A cancelled input of the reference gives no point, as none found does.
  if (!mvl_point_per_line(a, b, p, reference, mode, distance, points, &count) || count == 0) return mvl_answer_nil();
  return retElements(KvRbChain(count == 1 ? kvutBuildList(RT3DPOINT, points[0], 0)
                                           : kvutBuildList(RT3DPOINT, points[0], RT3DPOINT, points[1], 0)));
}

int mvlang() {
  mvl_set_mvl_trace(1);
  double angle = 0, result = 0;
  // An angle that is not finite counts as an error here, not as nil. For a finite one, -pi/2 gives
  // 3 pi/2.
  if (!oneReal(&angle) || !mvl_ang(angle, &result)) return mvl_returnrserr();
  return mvl_answer(mvl_retreal(result));
}

int mvlangdiff() {
  mvl_set_mvl_trace(1);
  double first = 0, second = 0, result = 0;
  char* mode = nullptr;
  int pos = 0;
  resbuf* cur = mvl_getargs();
  // An unknown mode is answered like a wrong argument. From 0 to 3 pi/2, "+" gives 3 pi/2, while
  // "-" and "min" both give pi/2.
  if (mvl_init_getargs(&pos, &cur, RTREAL, &first, RTREAL, &second, RTSTR, &mode, kArgEnd) != 1 ||
      !mvl_angdiff(first, second, mode, &result))
    return mvl_returnrserr();
  return mvl_answer(mvl_retreal(result));
}

int mvlanggrad() {
  mvl_set_mvl_trace(1);
  double angle = 0;
  if (!oneReal(&angle)) return mvl_returnrserr();
  // Whole turns are kept, since nothing is normalised: 3 pi gives 540 degrees, and mvlgradang
  // takes 540 back to 3 pi.
  return mvl_answer(mvl_retreal(angle / std::numbers::pi * 180.0));
}

int mvlgradang() {
  mvl_set_mvl_trace(1);
  double degrees = 0;
  if (!oneReal(&degrees)) return mvl_returnrserr();
  return mvl_answer(mvl_retreal(degrees / 180.0 * std::numbers::pi));
}

int mvlangtex() {
  mvl_set_mvl_trace(1);
  double angle = 0, result = 0;
  if (!oneReal(&angle)) return mvl_returnrserr();
  // Nil tells the script that the text can keep its angle, as for pi/4; the normalised angle the
  // worker also delivers is dropped in that case.
  if (!mvl_angtex(angle, &result)) return mvl_answer_nil();
  return mvl_answer(mvl_retreal(result));
}

int mvlget_ucsmat() {
  mvl_set_mvl_trace(1);
  int pos = 0;
  resbuf* cur = mvl_getargs();
  double matrix[4][4];
  // The matrix is read only when the arguments, which must be none, are accepted. Its rows go out
  // in column convention, so the origin stands in the fourth element of the first three row lists.
  if (mvl_init_getargs(&pos, &cur, kArgEnd) != 1 || !mvl_get_ucsmat(matrix)) return mvl_returnrserr();
  return retMatrix(matrix);
}

int mvlpts2xfm() {
  mvl_set_mvl_trace(1);
  double origin[3], second[3], third[3];
  int pos = 0;
  resbuf* cur = mvl_getargs();
  // The answer has three outcomes: 0 is an error, 1 means that all three points were given, and
  // anything else means that the third is missing.
  short r =
      mvl_init_getargs(&pos, &cur, RT3DPOINT, origin, RT3DPOINT, second, RT3DPOINT + kArgOptional, third, kArgEnd);
  if (r == 0) return mvl_returnrserr();
  double matrix[4][4];
  // Without a third point the array is never filled, so null is passed in its place. Points that
  // span no frame give nil, not an error.
  if (!mvl_pts2xfm(origin, second, r == 1 ? third : nullptr, matrix)) return mvl_answer_nil();
  return retMatrix(matrix);
}

int mvlmitteln() {
  mvl_set_mvl_trace(1);
  int16_t n = 0, d = 0, result = 0;
  int pos = 0;
  resbuf* cur = mvl_getargs();
  if (mvl_init_getargs(&pos, &cur, RTSHORT, &n, RTSHORT, &d, kArgEnd) != 1) return mvl_returnrserr();
  // For 10 items in groups of at most 8, two groups are needed and the even size is 5. A negative
  // n, or a d of 0 or less, gives nil.
  if (!mvl_mitteln(n, d, &result)) return mvl_answer_nil();
  return mvl_answer(mvl_retint(result));
}

int mvllinear_komb() {
  mvl_set_mvl_trace(1);
  double a = 0, b = 0, p[3], q[3];
  int pos = 0;
  resbuf* cur = mvl_getargs();
  if (mvl_init_getargs(&pos, &cur, RTREAL, &a, RT3DPOINT, p, RTREAL, &b, RT3DPOINT, q, kArgEnd) != 1)
    return mvl_returnrserr();
  // Computes a P + b Q from arguments in the order a, P, b, Q; with 0.5 for both factors it is the
  // midpoint.
  const double r[3] = {a * p[0] + b * q[0], a * p[1] + b * q[1], a * p[2] + b * q[2]};
  return mvl_answer(mvl_retpoint(r));
}

// An entity of mvltan: a list whose first element is the entity's name, or its entity list.
void tangentEntity(KvRbChain& list, kds_name name) {
  // For a bare name the chain is emptied after the copy, so that the request later carries a null
  // list and the name counts. Otherwise the chain stays and the name remains as it was.
  if (list && list->restype == RTENAME) {
    name[0] = list->resval.name[0];
    name[1] = list->resval.name[1];
    list.reset();
  }
}

int mvltan() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  KvRbChain first, second;
  short r =
      mvl_init_getassocargs(&failKey, &arg, "ENT1", kKeyList, first.out(), "ENT2", kKeyList, second.out(), nullptr);
  if (r != 1) return mvl_returnrserr();
  // The braces set everything to zero, so a worker that fails without touching the count is read
  // as "no tangents" further down, where its own answer is not looked at.
  MvlTanRequest request{};
  tangentEntity(first, request.ent1);
  tangentEntity(second, request.ent2);
  // The lists are fetched only after tangentEntity, which may have emptied them. The request
  // merely borrows them; both chains live until the handler returns.
  request.list1 = first.get();
  request.list2 = second.get();
  mvl_tan(&request);
  if (request.count < 1) return mvl_answer_nil();
  KvRbChain pairs;
  KvRbAppender out(pairs);
  // The limit of 4 is the size of the tangents array. Each line is framed as a list of its own,
  // and mvl_retlist adds the frame around all of them.
  for (int i = 0; i < request.count && i < 4; ++i)
    if (!out.append(kvutBuildList(RTLB, RT3DPOINT, request.tangents[i][0], RT3DPOINT, request.tangents[i][1], RTLE, 0)))
      return mvl_returnrserr();
  return retElements(pairs);
}

// Releases an open of the block table that an earlier operation left behind: when the table
// cannot be opened for write, it is opened for read and closed twice.
int mvlzolt_wblock_workaround() {
  mvl_set_mvl_trace(1);
  // The void result is set before anything can return, so the script gets it on every path, even
  // without a working database.
  mvl_retvoid();
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return 1;
  KvDbObject* table = nullptr;
  if (kvdbOpenKvDbObject(table, db->blockTableId(), KvDb::kForWrite) == Kv::eOk) {
    table->close();
  } else if (kvdbOpenKvDbObject(table, db->blockTableId(), KvDb::kForRead) == Kv::eOk) {
    table->close();
    table->close();
  }
  return 1;
}

// The script name is made from the C++ name, so renaming a handler also renames the function that
// scripts call.
#define MVL_MATRIX_FN(name) {#name, MVL_CMD_LISPFUNC, name, nullptr, nullptr, nullptr},
const mvl_cmd_descriptor kMatrixFunctions[] = {
    MVL_MATRIX_FN(mvllot) MVL_MATRIX_FN(mvldist_lp) MVL_MATRIX_FN(mvlmirr_lp) MVL_MATRIX_FN(mvlnormiere_vektor)
    MVL_MATRIX_FN(mvlvekparallel) MVL_MATRIX_FN(mvlpoint_per_line) MVL_MATRIX_FN(mvlang) MVL_MATRIX_FN(mvlangdiff)
    MVL_MATRIX_FN(mvlanggrad) MVL_MATRIX_FN(mvlgradang) MVL_MATRIX_FN(mvlangtex) MVL_MATRIX_FN(mvlget_ucsmat)
    MVL_MATRIX_FN(mvlpts2xfm) MVL_MATRIX_FN(mvlmitteln) MVL_MATRIX_FN(mvllinear_komb)
    MVL_MATRIX_FN(mvlzolt_wblock_workaround) MVL_MATRIX_FN(mvltan)};
#undef MVL_MATRIX_FN

// The initialiser runs the registration while the module's static objects are constructed. It
// hands over the address of each descriptor, which is why the table has static storage. A new
// handler needs only an entry in the table.
const bool kRegistered = [] {
  for (const mvl_cmd_descriptor& d : kMatrixFunctions) mvl_cmd_add_static(&d);
  return true;
}();

}  // namespace
