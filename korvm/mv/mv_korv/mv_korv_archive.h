// The framework's archive over the host's filers: a host object's DWG or DXF in/out function
// makes one on the stack around the filer it is given, set to storing or loading, and hands it
// to a framework object's filing.
//
// MvKorvDwgFiler puts each value through the DWG filer's value of the same type (8-, 16- and
// 32-bit integers, bool, double, string, 3D point and vector, byte block). MvKorvDxfFiler makes
// each value one DXF group: bool and 8-bit integers 280, 16-bit 70, 32-bit 90, double 40, text
// 300, point 10, vector 210, a binary block one 310 chunk. The other class types and the 64-bit
// integers keep the framework's filing on these values (a plane: four 40 groups, a, b, c, d).
//
// A read that fails throws MvSysErr 1. The DXF adapter also sets the filer's error: a group of
// another code "Bad DXF Sequence" (eBadDxfSequence), a binary chunk of another length than
// asked "Invalid DXF Binary Chunk" (eInvalidDxfBinaryChunk). Writes do not fail here: the
// host filer keeps its own status.
#pragma once

#include "korvane/db/kvdb_filer.h"
#include "mavren/mv_archive.h"

class MvKorvDwgFiler : public MvArchive {
 public:
  MvKorvDwgFiler(KvDbDwgFiler* filer, bool storing) : m_filer(filer), m_storing(storing) {}
  MvKorvDwgFiler(const MvKorvDwgFiler&) = default;
  MvKorvDwgFiler& operator=(const MvKorvDwgFiler&) = default;

  bool isStoring() const override { return m_storing; }
  void readBin(void* data, unsigned length) override;
  using MvArchive::read;
  void read(MvVector& v) override;
  void read(MvPoint& v) override;
  void read(MvString& v) override;
  void read(char*& v) override;
  void read(double& v) override;
  void read(unsigned& v) override;
  void read(int& v) override;
  void read(unsigned short& v) override;
  void read(short& v) override;
  void read(unsigned char& v) override;
  void read(signed char& v) override;
  void read(bool& v) override;
  void writeBin(const void* data, unsigned length, const char* name) override;
  using MvArchive::write;
  void write(const MvVector& v, const char* name) override;
  void write(const MvPoint& v, const char* name) override;
  void write(const MvString& v, const char* name) override;
  void write(const char* v, const char* name) override;
  void write(double v, const char* name) override;
  void write(unsigned v, const char* name) override;
  void write(int v, const char* name) override;
  void write(unsigned short v, const char* name) override;
  void write(short v, const char* name) override;
  void write(unsigned char v, const char* name) override;
  void write(signed char v, const char* name) override;
  void write(bool v, const char* name) override;
  int setStoring(bool storing) override { m_storing = storing; return 0; }
  // The filer must be a KvDbDwgFiler.
  int setFiler(void* filer) override { m_filer = static_cast<KvDbDwgFiler*>(filer); return 0; }
  void* filer() const override { return m_filer; }

 private:
  KvDbDwgFiler* m_filer;
  bool m_storing;
};

class MvKorvDxfFiler : public MvArchive {
 public:
  MvKorvDxfFiler(KvDbDxfFiler* filer, bool storing) : m_filer(filer), m_storing(storing) {}
  MvKorvDxfFiler(const MvKorvDxfFiler&) = default;
  MvKorvDxfFiler& operator=(const MvKorvDxfFiler&) = default;

  bool isStoring() const override { return m_storing; }
  void readBin(void* data, unsigned length) override;
  using MvArchive::read;
  void read(MvVector& v) override;
  void read(MvPoint& v) override;
  void read(MvString& v) override;
  void read(char*& v) override;
  void read(double& v) override;
  void read(unsigned& v) override;
  void read(int& v) override;
  void read(unsigned short& v) override;
  void read(short& v) override;
  void read(unsigned char& v) override;
  void read(signed char& v) override;
  void read(bool& v) override;
  void writeBin(const void* data, unsigned length, const char* name) override;
  using MvArchive::write;
  void write(const MvVector& v, const char* name) override;
  void write(const MvPoint& v, const char* name) override;
  void write(const MvString& v, const char* name) override;
  void write(const char* v, const char* name) override;
  void write(double v, const char* name) override;
  void write(unsigned v, const char* name) override;
  void write(int v, const char* name) override;
  void write(unsigned short v, const char* name) override;
  void write(short v, const char* name) override;
  void write(unsigned char v, const char* name) override;
  void write(signed char v, const char* name) override;
  void write(bool v, const char* name) override;
  int setStoring(bool storing) override { m_storing = storing; return 0; }
  // The filer must be a KvDbDxfFiler.
  int setFiler(void* filer) override { m_filer = static_cast<KvDbDxfFiler*>(filer); return 0; }
  void* filer() const override { return m_filer; }

 private:
  // The next group, which must have the code; else the filer's error and MvSysErr 1.
  const resbuf& next(int code);
  KvDbDxfFiler* m_filer;
  bool m_storing;
  resbuf m_item{};
};
