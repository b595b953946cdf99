#pragma once
#include <string>

#include "platform/classes/TComponent.h"
#include "platform/forms/TForm.h"
#include "platform/rtl/ShortString.h"

// The program's application object: its title, its forms and the main message loop.
class TApplication : public TComponent {
 public:
  TApplication();
  TZV_CLASS_INFO()

  const ShortString& Title() const { return title_; }
  // Also the windows' class (X11 WM_CLASS, instance and class) for windows opened afterwards,
  // unless the program gave its own.
  void SetTitle(const ShortString& title);
  // The program's own window class: its name (instance) and the class desktop entries match.
  void SetWindowClass(const std::string& instance, const std::string& cls);
  TForm* MainForm() const { return mainForm_; }

  // Creates a form into ref (set before the form is read), reads the resource named after its
  // class in upper case when the program has one, runs OnCreate, and shows it if it was stored
  // visible. The first form created becomes the main form.
  template <class T>
  void CreateForm(T*& ref) {
    T* form = new T(this);
    ref = form;
    InitForm(*form);
  }

  // Shows the main form and dispatches messages until the main form is closed or WM_QUIT is
  // taken. A quit code other than 0 ends the program with that code.
  void Run();
  // Ends Run (posts WM_QUIT with code 0).
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Dispatches the waiting messages without waiting.
  void ProcessMessages();

 private:
  void InitForm(TForm& form);
  // One message through the pump; a WM_QUIT ends the application with its code. False when
  // there was no message or it was the quit.
  bool PumpOne(std::uint16_t flags);
  ShortString title_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  int quitCode_ = 0;
  bool windowClassSet_ = false;
  friend class TForm;
};

// Never destroyed before the program ends; its forms are freed when the program exits.
extern TApplication& Application;
