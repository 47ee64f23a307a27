// A minimal clipboard manager for the display test, after the freedesktop
// ClipboardManager convention: it owns the CLIPBOARD_MANAGER selection; when a
// program that owns the clipboard asks it to SAVE_TARGETS (as a program does when
// it ends), it reads the clipboard's text from that program, takes the clipboard
// itself and serves the text from then on. Prints "ready" once it owns the
// selection; runs until killed.
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

namespace {

struct Atoms {
  explicit Atoms(Display* d)
      : manager(XInternAtom(d, "CLIPBOARD_MANAGER", False)),
        clipboard(XInternAtom(d, "CLIPBOARD", False)),
        saveTargets(XInternAtom(d, "SAVE_TARGETS", False)),
        targets(XInternAtom(d, "TARGETS", False)),
        utf8(XInternAtom(d, "UTF8_STRING", False)),
        string(XInternAtom(d, "STRING", False)),
        atom(XInternAtom(d, "ATOM", False)),
        saved(XInternAtom(d, "VELMORA_TEST_SAVED", False)) {}
  Atom manager, clipboard, saveTargets, targets, utf8, string, atom, saved;
};

void Reply(Display* d, const XSelectionRequestEvent& request, Atom property) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = d;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = property;
  reply.xselection.time = request.time;
  XSendEvent(d, request.requestor, False, NoEventMask, &reply);
  XFlush(d);
}

std::string ReadProperty(Display* d, Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(d, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                         &left, &data) == Success &&
      data && format == 8) {
    text.assign(reinterpret_cast<const char*>(data), items);
  }
  if (data) XFree(data);
  return text;
}

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const Atoms atom(d);
  const Window self = XCreateSimpleWindow(d, XDefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, atom.manager, self, CurrentTime);
  if (XGetSelectionOwner(d, atom.manager) != self) return 1;
  std::printf("ready\n");
  std::fflush(stdout);

  std::string text;
  bool serving = false;  // this program owns the clipboard with `text`
  bool saving = false;   // a SAVE_TARGETS waits for the owner's text
  XSelectionRequestEvent save{};
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == SelectionRequest) {
      const XSelectionRequestEvent& r = e.xselectionrequest;
      if (r.selection == atom.manager && r.target == atom.saveTargets) {
        save = r;
        saving = true;
        XConvertSelection(d, atom.clipboard, atom.utf8, atom.saved, self, CurrentTime);
        XFlush(d);
        continue;
      }
      Atom answered = None;
      if (r.selection == atom.clipboard && serving) {
        if (r.target == atom.targets) {
          const Atom offered[] = {atom.targets, atom.utf8, atom.string};
          XChangeProperty(d, r.requestor, r.property, atom.atom, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(offered), 3);
          answered = r.property;
        } else if (r.target == atom.utf8 || r.target == atom.string) {
          XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
          answered = r.property;
        }
      }
      Reply(d, r, answered);
    } else if (e.type == SelectionNotify && saving && e.xselection.requestor == self) {
      saving = false;
      bool saved = false;
      if (e.xselection.property != None) {
        text = ReadProperty(d, self, atom.saved);
        XSetSelectionOwner(d, atom.clipboard, self, CurrentTime);
        serving = saved = XGetSelectionOwner(d, atom.clipboard) == self;
      }
      Reply(d, save, saved ? save.property : None);
    } else if (e.type == SelectionClear && e.xselectionclear.selection == atom.clipboard) {
      serving = false;
    }
  }
}
