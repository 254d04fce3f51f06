// The framework's layer service (MvSystem::layer): the product's layer conventions. Layers of
// the product are named after their layer class, optionally with a suffix:
//   "<class name>" or "<class name>_<suffix>"
// where the class name is "MVL" followed by the class: "0" visible edges, "1" thin lines, "2"
// centre lines, "3" hidden edges, "3A" hidden edges of a second kind, "4" dimensions, "5" texts,
// "6" hatches. Names are compared without regard to case.
//
// A layer's definition is the text "<kind word>,<class>|<suffix>" ("VISIBLE,0|", "HIDDEN,3|A");
// the kind words and the kinds interpret gives for them:
//   VISIBLE 1, THIN 2, CENTRE 3, HIDDEN 4, DIM 5, TEXT 6, HATCH 7
// (the hidden kinds are the ones whose definition contains "HID").
//
// Status convention: 0 done, 1 not a layer of the product / not understood, 3 a null argument.
#pragma once

#include "mavren/mv_string.h"

class MvDbEntity;

class MvLayerService {
 public:
  virtual ~MvLayerService() = default;
  // The class of a layer that follows the convention (layerClass: its class name, "MVL3A").
  virtual int recognise(const char* layer, MvString& layerClass) = 0;
  // The definition of the layer an entity lies on.
  virtual int definitionOf(const MvDbEntity& entity, MvString& definition) = 0;
  // The kind of a definition's first part (the kind word).
  virtual int interpret(const char* definitionPart, int& kind) = 0;
  // The name of a layer class ("3" gives "MVL3").
  virtual int className(const char* layerClass, MvString& name) = 0;
  // The layer of a class (its name, as className gives it) with the suffix of a definition; an
  // empty definition gives the class's own layer.
  virtual int formName(const char* definition, const char* layerClassName, MvString& layer) = 0;

  // The base layer of a class (its class name), the parts of a layer name (base: the class
  // name, second: the suffix, empty without one), and a layer name from a base and a second
  // part (flag: the hidden variant, "_HID" appended).
  virtual int baseLayer(const char* layerClass, MvString& base) = 0;
  virtual int analyseName(const char* layer, MvString& base, MvString& second) = 0;
  virtual int formLayerName(const char* base, const char* second, bool flag, MvString& layer) = 0;
};

class MvStdLayerService : public MvLayerService {
 public:
  int recognise(const char* layer, MvString& layerClass) override;
  int definitionOf(const MvDbEntity& entity, MvString& definition) override;
  int interpret(const char* definitionPart, int& kind) override;
  int className(const char* layerClass, MvString& name) override;
  int formName(const char* definition, const char* layerClassName, MvString& layer) override;
  int baseLayer(const char* layerClass, MvString& base) override;
  int analyseName(const char* layer, MvString& base, MvString& second) override;
  int formLayerName(const char* base, const char* second, bool flag, MvString& layer) override;
};
