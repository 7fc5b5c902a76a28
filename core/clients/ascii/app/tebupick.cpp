#include "tebupick.h"

#include "datlib/textdb.h"
#include "datlib/screen/wi_kopf.h"
#include "datlib/screen/wi_term.h"

#include <cstring>
#include <string>

namespace asc_tebupick {

using namespace asc_browser;

int phonedir_selection(o_tebu* out, TebuBrowserFn create) {
    char title[256], header[256];
    get_apl_str(title, "tebuitem_sel.dialogTitle");
    get_apl_str(header, "tebuitem.txt");
    int head = 0;
    KopfZeile(&head, title, 2);
    Browser* b = create(3, 1, 14, 78, 0, 0, title, header, 0);
    int chosen = 0;
    for (bool done = false; !done;) {
        int key = BrowserSelect(b);
        if (key == BR_ENTER) {
            void* item = BrowserGetSelected(b);
            if (item != nullptr && !BrowserIsNoItem(b, item)) {
                *out = *static_cast<o_tebu*>(item);
                chosen = 1;
                done = true;
            }
        } else if (key == BR_F1) {
            done = true;
        }
    }
    if (!chosen) out->tbuchid[0] = '\0';
    BrowserDelete(b);
    Destroy_Kopfzeile(head);
    return chosen;
}

} // namespace asc_tebupick
