// Ending language processes and the database at quit.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The quit's two stages: quitting (set while the database closes; the flush
// and the write-back read it, processes that pause or wait run so that they
// can end, and a second quit only ends its own process), and the last stage,
// the flush-and-end request on which the flush process writes what is left
// and ends.
extern uint8_t QuittingFlag;
extern uint8_t QuitLastStage;

// The longest wait, in ticks, for processes to end by themselves.
inline constexpr uint32_t kProcessEndTimeout = 600;

// Raised by form operations that must finish before processes are ended:
// the quit clears it, then waits while a process raises it again.
extern int16_t FormBusyCounter;

// Asks the live process of that slot to end (its abort flag, resumed and
// woken) and waits up to kProcessEndTimeout ticks; a process still alive
// then is ended through the scheduler. The caller's process record and
// table contexts are kept. Nothing for a slot without a live process.
void AbortProcess(int16_t slot);

// The quit's first step with a database open: a running index build is
// asked to end and waited for (at most kProcessEndTimeout ticks; the quit
// ends it by force after that), and the waiting index jobs are forgotten.
void StopIndexBuildsAtQuit();

// A running web server is stopped and waited for (at most
// kProcessEndTimeout ticks).
void StopWebServerAtQuit();
// The program ends: the network components and the SSL library go.
void UnloadOutsideConnections();

// The definition (a table's or a subtable's) holding the subtable field that
// leads to the subtable definition, searched depth first table by table;
// 0 when none.
Handle FindSubtableOwner(Handle subtableDefinition);
// The same search inside one definition: the definition itself when one of
// its subtable fields is the one sought, else the first match among its
// subtables, depth first; 0 when none.
Handle FindSubtableInDefinition(Handle definition, Handle subtableDefinition);

// Shuts the plug-ins down: each loaded plug-in's resource file is closed,
// the table is emptied and the routine tables are freed.
void UnloadPlugins();
// Frees what the database's processes shared: every named flag is
// released, a pending print job ends, the main window becomes the current
// port and the record-lock maps go. Unless the program ends (a database
// closed to open another) it also frees the interprocess named selections
// and named sets, each table's cached records, address pages, page list,
// freed-area list and trigger code, the interprocess variables and the
// users and groups, and makes the memory reserves again when spent.
void ReleaseSharedStateAtQuit(bool programEnds);

// Closes every plug-in's external window, the last first, while any remain.
void CloseEveryExternalWindow();
// A database closed to open another: its tables' descriptions go (the
// definitions stay with the structure's resource file).
void FreeTableDescriptions();
// The quit's last step, also taken by a process that quit during a quit:
// the password module, the compiled-code name table and the certificate
// paths go; at the program's end the looks are shut down.
void ReleaseQuitServices(bool programEnds);
