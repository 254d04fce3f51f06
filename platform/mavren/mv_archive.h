// The framework's archive: how framework objects (neutral entities, variants) write and read
// their data, whatever carries it. A concrete archive supplies the primitive values (integers,
// reals, texts, binary blocks) and may take over any class type; the others keep the filing
// given here, built on the primitives:
//   MvHnd        64-bit unsigned value
//   MvTol        equal-point, equal-vector (reals)
//   MvCoSystem   origin, x, y and z axis (point and three vectors)
//   MvMatrix     16 reals, row by row
//   MvPlane      a, b, c, d of a x + b y + c z + d = 0 (reals)
//   MvVector     x, y, z (reals); MvPoint likewise
//   MvFileName   its full name (text)
//   MvColor      int type; a true colour then red, green, blue (unsigned chars)
//   64-bit       low and high 32-bit unsigned halves
//   MvVariant    the variant record below
// A failed read throws MvSysErr 1; a value read that no object can hold (a plane without a
// normal, a variant record out of order) does too.
//
// The variant record: unsigned type code; int type (MvVariant::Type); then the value: bool,
// short, int, real, text, or a point or vector; a list: int count, then per entry its name
// (text, no '@', not empty, not repeated) and its variant; a sequence: int count, then its
// variants. Lists and sequences nest at most kMaxVariantDepth deep.
#pragma once

#include <cstdint>

#include "mavren/mv_color.h"
#include "mavren/mv_matrix.h"
#include "mavren/mv_string.h"

class MvFileName;
class MvVariant;

// The framework's error value: thrown by framework code that cannot go on (a failed read of an
// archive is code 1).
class MvSysErr {
 public:
  explicit MvSysErr(int code) : m_code(code) {}
  int code() const { return m_code; }

 private:
  int m_code;
};

class MvArchive {
 public:
  static constexpr int kMaxVariantDepth = 32;

  virtual ~MvArchive() = default;

  virtual bool isStoring() const = 0;
  virtual void flush() {}
  // Scopes bracket an object's record; they write nothing of their own.
  virtual void pushScope(const char* name);
  virtual void popScope();

  virtual void readBin(void* data, unsigned length) = 0;
  virtual void read(MvHnd& v);
  virtual void read(MvTol& v);
  virtual void read(MvCoSystem& v);
  virtual void read(MvMatrix& v);
  virtual void read(MvPlane& v);
  virtual void read(MvVector& v);
  virtual void read(MvPoint& v);
  virtual void read(MvFileName& v);
  virtual void read(MvVariant& v);
  virtual void read(MvString& v);
  virtual void read(MvColor& v);
  // A new text (new[]) that the caller releases with delete[].
  virtual void read(char*& v) = 0;
  virtual void read(double& v) = 0;
  virtual void read(int64_t& v);
  virtual void read(uint64_t& v);
  virtual void read(unsigned& v) = 0;
  virtual void read(int& v) = 0;
  virtual void read(unsigned short& v) = 0;
  virtual void read(short& v) = 0;
  virtual void read(unsigned char& v) = 0;
  virtual void read(signed char& v) = 0;
  virtual void read(bool& v) = 0;

  // Every write takes the value's name; archives may ignore it.
  virtual void writeBin(const void* data, unsigned length, const char* name) = 0;
  virtual void write(const MvHnd& v, const char* name);
  virtual void write(const MvTol& v, const char* name);
  virtual void write(const MvCoSystem& v, const char* name);
  virtual void write(const MvMatrix& v, const char* name);
  virtual void write(const MvPlane& v, const char* name);
  virtual void write(const MvVector& v, const char* name);
  virtual void write(const MvPoint& v, const char* name);
  virtual void write(const MvFileName& v, const char* name);
  virtual void write(const MvVariant& v, const char* name);
  virtual void write(const MvString& v, const char* name);
  virtual void write(const MvColor& v, const char* name);
  virtual void write(const char* v, const char* name) = 0;
  virtual void write(double v, const char* name) = 0;
  virtual void write(int64_t v, const char* name);
  virtual void write(uint64_t v, const char* name);
  virtual void write(unsigned v, const char* name) = 0;
  virtual void write(int v, const char* name) = 0;
  virtual void write(unsigned short v, const char* name) = 0;
  virtual void write(short v, const char* name) = 0;
  virtual void write(unsigned char v, const char* name) = 0;
  virtual void write(signed char v, const char* name) = 0;
  virtual void write(bool v, const char* name) = 0;

  // 0.
  virtual int setStoring(bool storing) = 0;
  // The carrier underneath (a host filer for the host's archives); 0.
  virtual int setFiler(void* filer) = 0;
  virtual void* filer() const = 0;

  int scopeDepth() const { return m_scopes; }

 private:
  void readVariant(MvVariant& v, int depth);
  void writeVariant(const MvVariant& v, int depth);
  int m_scopes = 0;
};
