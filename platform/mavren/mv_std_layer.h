// The framework's standard-layer object: puts a neutral entity on a layer named after the
// product's convention, the name formed by the layer service (MvSystem::layer) from a base
// name and a second part.
#pragma once

class MvDbEntity;

class MvStdLayer {
 public:
  // The entity goes on the layer "<base>" or "<base>_<second>" ("_HID" added with hidden);
  // flags are kept for the framework's later use. status(): 0 done, 3 an empty base name.
  MvStdLayer(MvDbEntity& entity, const char* base, const char* second, int hidden, int flags);
  int status() const { return m_status; }

 private:
  int m_status = 0;
};
