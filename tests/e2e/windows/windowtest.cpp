// A small program with a form read from its resource, probes that log what the mouse does to
// them, and keys that drive the other cases: S repaints two probes in their second state,
// Q posts WM_QUIT with code 7, M shows the message dialog.
#include <cstdio>
#include <string>

#include "platform/classes/TypInfo.h"
#include "platform/controls/TGraphicControl.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/TApplication.h"
#include "platform/rtl/System.h"

namespace {

// Turns what happens to a form and its coloured probes into lines on standard output, for a driver
// that works the window from outside. main has the form created, FormCreate adds the probes, and
// the message loop then calls the probes' mouse methods and the form's KeyDown. The probes overlap
// or sit inside one another on purpose, so the name in a mouse line tells which one received the
// event.
void Log(const std::string& line) {
  std::printf("%s\n", line.c_str());
  // Output to a pipe is buffered in blocks; without the flush a driver waiting for a line would
  // not see it in time.
  std::fflush(stdout);
}

// Joins the set flags in table order, so ssShift with ssLeft gives "ssShift+ssLeft". An empty set
// gives "-", which keeps the number of words in a mouse line constant.
std::string ShiftText(TShiftState s) {
  std::string out;
  const std::pair<TShiftState, const char*> names[] = {
      {ssShift, "ssShift"}, {ssCtrl, "ssCtrl"},     {ssLeft, "ssLeft"},
      {ssRight, "ssRight"}, {ssMiddle, "ssMiddle"}, {ssDouble, "ssDouble"}};
  for (auto& [bit, name] : names)
    if (s & bit) out += (out.empty() ? "" : "+") + std::string(name);
  return out.empty() ? "-" : out;
}

const char* ButtonText(TMouseButton b) {
  return b == TMouseButton::mbLeft ? "left" : b == TMouseButton::mbRight ? "right" : "middle";
}

}  // namespace

// Fills its rectangle with Color; in its second state only the left half.
class TProbe : public TGraphicControl {
 public:
  TProbe(TComponent* owner, const char* name, TColor color, int l, int t, int w, int h)
      : TGraphicControl(owner), color_(color) {
    SetName(ShortString(name));
    SetBounds(static_cast<std::int16_t>(l), static_cast<std::int16_t>(t),
              static_cast<std::int16_t>(w), static_cast<std::int16_t>(h));
  }
  int State = 0;
  void Paint() override {
    TCanvas& c = Canvas();
    c.Brush().Color = color_;
    // In the second state a probe 60 wide fills 30 pixels and leaves the rest untouched, so the
    // right half shows what the repaint left beneath it.
    c.FillRect(Rect(0, 0, State ? Width() / 2 : Width(), Height()));
  }
  void MouseDown(TMouseButton b, TShiftState s, std::int16_t x, std::int16_t y) override {
    Log("down " + Name().Str() + " " + ButtonText(b) + " " + std::to_string(x) + " " +
        std::to_string(y) + " " + ShiftText(s));
  }
  void MouseUp(TMouseButton b, TShiftState s, std::int16_t x, std::int16_t y) override {
    Log("up " + Name().Str() + " " + ButtonText(b) + " " + std::to_string(x) + " " +
        std::to_string(y) + " " + ShiftText(s));
  }

 private:
  TColor color_;
};

class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* owner) : TForm(owner) {}
  TZV_CLASS_INFO()

  TProbe *Opaque = nullptr, *Plain = nullptr;

  void FormCreate(TObject*) {
    Log(std::string("create visible=") + (Visible() ? "1" : "0") +
        " caption=" + Caption().ToUtf8());
    // The form is both owner, which frees the probe, and parent, which displays it.
    auto add = [this](const char* name, TColor color, int l, int t, int w, int h) {
      auto* p = new TProbe(this, name, color, l, t, w, h);
      p->SetParent(this);
      return p;
    };
    add("Red", clRed, 10, 10, 100, 60);
    // Overlaps Red from 60 to 110 across and 40 to 70 down.
    add("Blue", clBlue, 60, 40, 80, 60);
    Opaque = add("Opaque", clYellow, 150, 10, 60, 40);
    // Opaque and Plain match in size and colour and differ in this flag, so any difference after S
    // comes from it.
    Opaque->SetControlStyle(Opaque->ControlStyle() | csOpaque);
    Plain = add("Plain", clYellow, 150, 60, 60, 40);
    add("Lower", clGray, 230, 10, 80, 80);
    // This probe and Hidden lie wholly inside Lower, so a click there shows whether a disabled or
    // invisible control lets the mouse through.
    add("Disabled", clMaroon, 240, 20, 30, 30)->SetEnabled(false);
    add("Hidden", clPurple, 270, 50, 30, 30)->SetVisible(false);
    OnShow = TNotifyEvent::Of<&TForm1::FormShow>(this);
  }
  void FormShow(TObject*) { Log("shown"); }
  void FormClose(TObject*, TCloseAction&) { Log("close"); }

  void KeyDown(std::uint16_t key, TShiftState) override {
    if (key == 'S') {
      // State is set before the repaints are requested, since Paint reads it when it runs.
      Opaque->State = Plain->State = 1;
      Opaque->Invalidate();
      Plain->Invalidate();
      Log("state");
    } else if (key == 'Q') {
      PostQuitMessage(7);
    } else if (key == 'M') {
      Log("dialog");
      ShowMessage("Bonjour, fenêtre d'essai"_ss);
      // ShowMessage returns once the dialog is closed, so the two lines enclose its time on
      // screen.
      Log("dialog closed");
    }
  }
};

const TClassInfo& TForm1::StaticClassInfo() {
  // Registers the handlers by name for the form resource to refer to. FormShow is missing because
  // FormCreate attaches it in code.
  static const TClassInfo info = TClassBuilder<TForm1>("TForm1", &TForm::StaticClassInfo())
                                     .Method<&TForm1::FormCreate>("FormCreate")
                                     .Method<&TForm1::FormClose>("FormClose")
                                     .Build();
  return info;
}

TForm1* Form1 = nullptr;

int main() {
  // Registered before anything else, so the line also appears when a later step ends the program.
  AddExitProc([] { Log("exitproc"); });
  Application.SetWindowClass("windowtest", "tzv-windows-test");
  Application.SetTitle("tzv-windows-test"_ss);
  Application.CreateForm(Form1);
  Application.Run();
  return 0;
}
