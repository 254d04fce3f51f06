// The host's script interface for modules: defining script functions in the current document's
// script environment, fetching their arguments, returning results, reading and writing script
// symbols and calling script functions from native code.
//
// Values cross this interface as result-buffer chains. Arguments of a native function arrive as
// the interpreter converts them: a list of 2 or 3 numbers as RTPOINT / RT3DPOINT, an integer as
// RTSHORT when it fits 16 bits else RTLONG, a real as RTREAL, a string RTSTR, T RTT, nil RTNIL,
// an entity name RTENAME, a selection set RTPICKS, a list as RTLB ... RTLE, a dotted pair whose
// car is an integer group code (and whose cdr suits the code) as one group-coded element, any
// other dotted pair as RTLB car cdr RTDOTE.
#pragma once

#include "korvane/db/resbuf.h"
#include "korvane/lisp/kvlisp.h"  // the script-handler statuses RSRSLT, RSERR

extern "C" {

// Defines the script function `name` (case-insensitive) with the module's function code in the
// current document's environment, owned by the module whose messages the host is delivering
// (see kvedSetCurrentModule). Codes run from 0 to 65535 (16 bits). RTNORM, or RTERROR for a
// bad name or code.
int kvedDefun(const char* name, int funcCode);
// Removes the definition of `name` when it carries that code of the current module. RTNORM, or
// RTERROR when there is no such definition.
int kvedUndef(const char* name, int funcCode);
// Binds a direct handler to the current module's function code in the current environment, so
// the interpreter calls it without a host message. RTNORM, or RTERROR when no function of the
// current environment carries the code.
int kvedRegFunc(int (*handler)(), int funcCode);
// The code of the native function being called (valid inside a handler or an invoke message);
// -1 outside any call.
int kvedGetFunCode(void);
// Binds help (file, topic, command flag) to a function or command name. RTNORM, or RTERROR for a
// null name.
int kvedSetFunHelp(const char* funcName, const char* helpFile, const char* helpTopic, int cmd);
// The help bound to a name: RTNORM with the texts copied into the buffers (each `size` bytes,
// null buffers skipped), RTERROR when none is bound.
int kvedGetFunHelp(const char* funcName, char* helpFile, char* helpTopic, int size);
// Opens the host's help: a help file at a topic (command: the kind of look-up, 0 the topic).
// Nothing is shown here; the call is recorded in the dialog log (kind "HELP", text the file,
// tiles "topic" and "command"). RTNORM, or RTERROR for a null file.
int kvedHelp(const char* helpFile, const char* topic, int command);

// The argument chain of the native function being called; it belongs to the host for the call
// (handlers may rearrange it but never release its head). Null without arguments.
resbuf* kvedGetArgs(void);

// Result setters for the function being called; RTNORM, or RTERROR outside any call.
int kvedRetInt(int value);
int kvedRetReal(double value);
int kvedRetPoint(const double* point);  // a 3D point
int kvedRetStr(const char* text);       // copied; null counts as ""
int kvedRetName(const int64_t* name, int type);  // type RTENAME or RTPICKS
int kvedRetNil(void);
int kvedRetT(void);
int kvedRetVoid(void);  // no value (nil)
int kvedRetVal(const resbuf* value);  // one element (a group-coded element becomes a pair)
// A list. A chain that is exactly one framed list (RTLB ... RTLE, or RTDOTE for a dotted end)
// gives that list; any other chain gives the list of its elements. Group-coded elements become
// dotted pairs (a point group (code x y z)). The chain stays the caller's.
int kvedRetList(const resbuf* list);

// Sets a script variable of the current environment: one element gives an atom, a chain gives a
// list as for kvedRetList; a null chain gives nil. RTNORM, or RTERROR for a bad name or value.
int kvedPutSym(const char* symbol, const resbuf* value);
// Reads a script variable: *value receives a new chain (an atom as one element, a list framed by
// RTLB ... RTLE, nil as RTNIL) that the caller releases with kvutRelRb. RTNORM, RTERROR for a
// bad name.
int kvedGetSym(const char* symbol, resbuf** value);
// Calls a script function: the chain's first element names it (RTSTR, as "C:FOO"), the rest are
// its arguments (lists framed by RTLB ... RTLE, group-coded elements as dotted pairs). *result
// receives the result as kvedGetSym gives it (caller releases); a function that returns no
// value (it ends as (princ) does) gives one RTVOID element. RTNORM, or RTERROR when the
// function is missing or fails (its error has been reported as the interpreter reports errors).
int kvedInvoke(const resbuf* args, resbuf** result);

// Module identity for definitions. The module loader sets the module whose entry point it is
// calling (an opaque token, null for the host itself) and restores the previous one afterwards;
// kvedDefun/kvedRegFunc/kvedUndef act for that module. Returns the previous token.
void* kvedSetCurrentModule(void* module);
void* kvedGetCurrentModule(void);
// How a function defined without a direct handler is run: the hook delivers the host's invoke
// message (5) to the module's entry point, while kvedGetFunCode answers the code and the result
// setters work as for a direct handler. The hook returns RTNORM when it delivered the message,
// else RTERROR; without a hook, or on RTERROR, the call fails. Returns the previous hook.
typedef int (*KvedInvokeHook)(void* module, int funcCode);
KvedInvokeHook kvedSetInvokeHandler(KvedInvokeHook hook);
// Removes every function a module defined, in every environment, and makes values still
// holding one of them fail when called ("no function definition"). The module loader calls it
// before a module's code goes away, so that no script can call into unloaded code.
void kvedUndefModule(void* module);

}  // extern "C"

// Whether a name (as "C:WORD") is a function of the current script environment.
bool kvedIsScriptFunction(const char* name);
