// The host's run-time object root and class registry.
//
// Every host object class (database objects, services, reactors, protocol extensions, the
// classes modules define) derives from KvRxObject and has one KvRxClass descriptor: its name,
// its parent, an optional DXF name and pseudo-constructor, and protocol extensions attached to it.
// Descriptors are registered by name; database objects of module classes are created from their
// DXF name when a drawing is read (kvrxClassByDxfName). isKindOf walks the parent chain.
//
// Declaring a class:
//   class MyObj : public KvDbObject { public: KVRX_DECLARE_MEMBERS(MyObj); ... };
//   KVRX_DEFINE_MEMBERS(MyObj, KvDbObject)                       // plain class
// or, for a class a module registers at load and removes at unload:
//   KvRxClass* c = kvrxNewClass("MyObj", "KvDbObject", [] () -> KvRxObject* { return new MyObj; },
//                               "MYOBJ", "MyApp|Description", 25, 2, 0);
//   ... kvrxDeleteClass(c) at unload.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class KvRxClass;

class KvRxObject {
 public:
  virtual ~KvRxObject();
  static KvRxClass* desc();
  virtual KvRxClass* isA() const;
  bool isKindOf(const KvRxClass* cls) const;
  // The protocol extension of the given protocol class attached to this object's class (or the
  // nearest parent); null when none.
  KvRxObject* queryX(const KvRxClass* protocolClass) const;
  virtual KvRxObject* clone() const { return nullptr; }
  virtual int copyFrom(const KvRxObject*) { return 3; }  // 3: not applicable here
  virtual bool isEqualTo(const KvRxObject* other) const { return other == this; }
  virtual int comparedTo(const KvRxObject* other) const;  // -1, 0, 1 by address
};

typedef KvRxObject* (*KvRxPseudoConstructor)();

class KvRxClass : public KvRxObject {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;

  const char* name() const { return m_name.c_str(); }
  const char* dxfName() const { return m_dxfName.c_str(); }
  const char* appName() const { return m_appName.c_str(); }
  KvRxClass* myParent() const { return m_parent; }
  bool isDerivedFrom(const KvRxClass* other) const;
  // A new object of this class through its pseudo-constructor; null when it has none.
  KvRxObject* create() const;
  KvRxPseudoConstructor constructor() const { return m_ctor; }
  int dwgVersion() const { return m_dwgVersion; }
  int maintenanceVersion() const { return m_maintVersion; }
  int proxyFlags() const { return m_proxyFlags; }
  // True for the classes the host itself defines (built into the host's database library).
  bool isHostClass() const { return m_hostClass; }

  // Protocol extensions: one object per protocol class; addX replaces and answers the old one
  // (the caller owns both), delX removes and answers it.
  KvRxObject* addX(const KvRxClass* protocolClass, KvRxObject* ext);
  KvRxObject* getX(const KvRxClass* protocolClass) const;  // this class only
  KvRxObject* queryX(const KvRxClass* protocolClass) const;  // this class or its parents
  KvRxObject* delX(const KvRxClass* protocolClass);

  // Used by the registry; modules use kvrxNewClass.
  KvRxClass(const char* name, KvRxClass* parent, KvRxPseudoConstructor ctor, const char* dxfName,
            const char* appName, int dwgVersion, int maintVersion, int proxyFlags, bool hostClass);

 private:
  friend void kvrxReparentChildren(KvRxClass*, KvRxClass*);
  std::string m_name, m_dxfName, m_appName;
  KvRxClass* m_parent;
  KvRxPseudoConstructor m_ctor;
  int m_dwgVersion, m_maintVersion, m_proxyFlags;
  bool m_hostClass;
  std::vector<std::pair<const KvRxClass*, KvRxObject*>> m_x;
};

// Registers a class; the parent is named (it must be registered). A name already registered
// answers the registered descriptor unchanged. Null when the parent is unknown or the name empty.
KvRxClass* kvrxNewClass(const char* name, const char* parentName, KvRxPseudoConstructor ctor,
                        const char* dxfName = nullptr, const char* appName = nullptr,
                        int dwgVersion = 0, int maintVersion = 0, int proxyFlags = 0);
// Removes a module's class from the registry (host classes are never removed). Objects of the
// class that still exist keep working; drawings read afterwards keep such objects as proxies.
bool kvrxDeleteClass(KvRxClass* cls);
// Lookup by class name (exact) and by DXF name (case-insensitive); null when unknown.
KvRxClass* kvrxClassByName(const char* name);
KvRxClass* kvrxClassByDxfName(const char* dxfName);
// Every registered class, in registration order.
std::vector<KvRxClass*> kvrxClasses();

// Used by KVRX_DEFINE_MEMBERS: registers a host class whose parent descriptor is given.
KvRxClass* kvrxHostClass(const char* name, KvRxClass* parent, KvRxPseudoConstructor ctor,
                         const char* dxfName);

#define KVRX_DECLARE_MEMBERS(CLASS)                                   \
  static KvRxClass* desc();                                           \
  KvRxClass* isA() const override;                                    \
  static CLASS* cast(const KvRxObject* obj) {                         \
    return obj && obj->isKindOf(CLASS::desc())                        \
               ? const_cast<CLASS*>(static_cast<const CLASS*>(obj))   \
               : nullptr;                                             \
  }

// A class with no pseudo-constructor (abstract or made only by the host).
#define KVRX_DEFINE_MEMBERS(CLASS, PARENT)                                          \
  KvRxClass* CLASS::desc() {                                                        \
    static KvRxClass* c = kvrxHostClass(#CLASS, PARENT::desc(), nullptr, nullptr);  \
    return c;                                                                       \
  }                                                                                 \
  KvRxClass* CLASS::isA() const { return CLASS::desc(); }

// A class made by its default constructor, with a DXF name.
#define KVRX_DEFINE_CREATABLE(CLASS, PARENT, DXFNAME)                              \
  KvRxClass* CLASS::desc() {                                                        \
    static KvRxClass* c = kvrxHostClass(                                            \
        #CLASS, PARENT::desc(), []() -> KvRxObject* { return new CLASS; }, DXFNAME); \
    return c;                                                                       \
  }                                                                                 \
  KvRxClass* CLASS::isA() const { return CLASS::desc(); }
