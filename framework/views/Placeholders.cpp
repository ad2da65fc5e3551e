// Temporary bodies for services of the views and controls that are not built
// yet. Each does the least its callers need and goes when the service is built.
#include "framework/views/Placeholders.h"

// Placeholder until rich-edit fields are built: no library to load.
void LoadRichEditLibrary() {}

// Placeholder until rich-edit fields are built: no library to free.
void FreeRichEditLibrary() {}

// Placeholder: no docking view exists yet to take the event.
int32_t HandleHostedAreaEvent(Pane*, int32_t) { return 0; }

// Placeholder until scrolling views exist: a plain scroller's steps.
int32_t ScrollingView::GetVerticalLineStep(bool) { return 20; }
int32_t ScrollingView::GetHorizontalLineStep(bool) { return 20; }
int32_t ScrollingView::GetHorizontalPageStep(bool) { return width - 10; }
int32_t ScrollingView::GetVerticalPageStep(bool) { return height - 10; }
