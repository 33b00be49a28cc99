#pragma once
// Counts live objects and server locks, so DllCanUnloadNow answers truthfully.

namespace castorel::module_lifetime {

void ObjectCreated();
void ObjectDestroyed();
void Lock();
void Unlock();
bool CanUnload();

}  // namespace castorel::module_lifetime
