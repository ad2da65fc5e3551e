#include "framework/views/docking/FloatingToolbarWindow.h"

#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ProcessMessage.h"
#include "framework/views/toolbars/Toolbars.h"

namespace {

// The messages of a floating window that the bar's own process answers:
// commands and the focus requests of its items, and the close box.
bool BelongsToBar(int32_t code) { return code >= 1 || code == -1992 || code == -1990 || code == -1989 || code == -994; }

}  // namespace

FloatingToolbarWindow::FloatingToolbarWindow(ToolBarControl* owner) : WindowView(owner, 6, true, false, true), bar(owner) {}

FloatingToolbarWindow::~FloatingToolbarWindow() {
    if (bar && bar->floatingWindow == this) bar->floatingWindow = nullptr;
}

bool FloatingToolbarWindow::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    if (!bar) return WindowView::HandleMessage(sender, code, argument);
    HostBridge* bridge = GetHostBridge();
    int32_t current = bridge ? bridge->GetCurrentProcess() : 0;
    if (!BelongsToBar(code) || current == bar->owningProcess) return bar->HandleMessage(sender, code, argument);
    // Another process: the bar's own answers, one message at a time.
    ToolBarControl* owner = bar;
    // Each wait gives the other processes their turn at once: a yield only
    // when the time slice is spent would spin until then.
    while (owner->busyCount && owner->IsOwningProcessAlive()) bridge->YieldTime(-1);
    ++owner->busyCount;
    auto* message = new ProcessMessage(code, owner->id, reinterpret_cast<intptr_t>(sender), 0);
    owner->pendingMessage = message;
    // An ended process answers nothing: stop waiting then, with no answer.
    while (!message->HasAnswer() && owner->IsOwningProcessAlive()) bridge->YieldTime(-1);
    bool answer = message->GetAnswer() != 0;
    if (owner->pendingMessage == message) owner->pendingMessage = nullptr;
    delete message;
    --owner->busyCount;
    return answer;
}
