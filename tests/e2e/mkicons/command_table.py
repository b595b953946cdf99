"""Program Manager command texts as programs send them, each row with where its form comes from,
what progman answers and what the menus then show. A row is sent as the texts of one
conversation, into menus emptied before it; {S} stands for the school's program folder.

Sources:
  SDK31  the Windows 3.1 SDK, Programmer's Reference, the Program Manager's DDE commands
  WIN32  the Win32 shell's DDE interface pages (the Program Manager's commands under NT)
  KB     the knowledge-base notes on AddItem (empty arguments kept in place, DefDir)
  WINE   a test text of the kind Wine's Program Manager tests send (written for this table)
  SUITE  the texts the suite's own component sends (mkicons), unchanged"""
import collections

Row = collections.namedtuple("Row", "source texts answers entries extra", defaults=(None,))


def E(menu, name, words, path, icon="tzv11", kept=None):
    """An entry as both menu libraries must show it: submenu, Name, Exec's words, Path, Icon,
    and the icon arguments kept beside it (X-Progman-IconPath, X-Progman-IconIndex)."""
    return [menu, name, words, path, icon] + list(kept or (None, None))


OK = "ok"


def NO(*reason):
    """A refusal whose reason holds each of these texts."""
    return ("refused",) + reason


NOTEPAD = "{S}/notepad"
APP = "{S}/Program Files/App/app.exe"
APP_DIR = "{S}/Program Files/App"
WINPROG = "{S}/win/prog.exe"
ICON = "{S}/icons/app.png"
WORK = "{S}/work"
JEU = "{S}/win/jeu.exe"
WINE_MIN = ["{env}", "TZV_SHOW_COMMAND=7", "{wine}", "start", "/min", "/unix", JEU]

ROWS = [
    # CreateGroup and AddItem, one argument more per row.
    Row("SDK31 CreateGroup(GroupName), AddItem(CmdLine)",
        ["[CreateGroup(Accessoires)][AddItem(%s)]" % NOTEPAD], [OK],
        [E("Accessoires", "notepad", [NOTEPAD], "{S}")]),
    Row("SDK31 AddItem(CmdLine, Name)",
        ["[CreateGroup(g)][AddItem(%s,Bloc-notes)]" % NOTEPAD], [OK],
        [E("g", "Bloc-notes", [NOTEPAD], "{S}")]),
    Row("SDK31 AddItem(CmdLine, Name, IconPath)",
        ["[CreateGroup(g)][AddItem(%s,Notes,%s)]" % (NOTEPAD, ICON)], [OK],
        [E("g", "Notes", [NOTEPAD], "{S}", ICON)]),
    Row("SDK31 AddItem(CmdLine, Name, IconPath, IconIndex): a program's second icon is kept",
        ["[CreateGroup(g)][AddItem(%s,Prog,%s,1)]" % (WINPROG, WINPROG)], [OK],
        [E("g", "Prog", [WINPROG], "{S}/win", "tzv11", (WINPROG, "1"))]),
    Row("SDK31 AddItem with IconIndex 0 of an icon file",
        ["[CreateGroup(g)][AddItem(%s,Notes,%s,0)]" % (NOTEPAD, ICON)], [OK],
        [E("g", "Notes", [NOTEPAD], "{S}", ICON)]),
    Row("SDK31 AddItem whose IconPath is a Windows program: kept, not shown",
        ["[CreateGroup(g)][AddItem(%s,Prog,%s)]" % (WINPROG, WINPROG)], [OK],
        [E("g", "Prog", [WINPROG], "{S}/win", "tzv11", (WINPROG, None))]),
    Row("KB AddItem(CmdLine, Name,,,,, DefDir): empty arguments in place",
        ["[CreateGroup(g)][AddItem(%s,Bloc-notes,,,,,%s)]" % (NOTEPAD, WORK)], [OK],
        [E("g", "Bloc-notes", [NOTEPAD], WORK)]),
    Row("KB AddItem with all ten arguments; xPos, yPos, HotKey, fSeparateMemSpace ignored",
        ["[CreateGroup(g)][AddItem(%s,Notes,%s,0,10,20,%s,0,0,1)]" % (NOTEPAD, ICON, WORK)], [OK],
        [E("g", "Notes", [NOTEPAD], WORK, ICON)]),
    Row("KB AddItem with eight arguments, empty ones between",
        ["[CreateGroup(g)][AddItem(%s,,,,,,%s,)]" % (NOTEPAD, WORK)], [OK],
        [E("g", "notepad", [NOTEPAD], WORK)]),
    Row("KB AddItem with fMinimize: a Windows program starts minimised",
        ["[CreateGroup(g)][AddItem(%s,Jeu,,,,,%s,,1)]" % (JEU, WORK)], [OK],
        [E("g", "Jeu", WINE_MIN, WORK)]),
    Row("KB AddItem with fMinimize 0: as without it",
        ["[CreateGroup(g)][AddItem(%s,Prog,,,,,,,0)]" % WINPROG], [OK],
        [E("g", "Prog", [WINPROG], "{S}/win")]),
    Row("SDK31 quoted arguments", ['[CreateGroup("Mes outils")][AddItem("%s","Mon appli")]' % APP],
        [OK], [E("Mes outils", "Mon appli", [APP], APP_DIR)]),
    Row("SDK31 a quoted argument keeps brackets and commas",
        ['[CreateGroup(g)][AddItem(%s,"a[b,c]d (2)")]' % NOTEPAD], [OK],
        [E("g", "a[b,c]d (2)", [NOTEPAD], "{S}")]),
    Row("SUITE quoted program path with its arguments",
        ['[CreateGroup(g)][AddItem("""%s"" http://x.org/",App)]' % APP], [OK],
        [E("g", "App", [APP, "http://x.org/"], APP_DIR)]),
    Row("WINE unquoted program path with blanks, then an argument",
        ["[CreateGroup(g)][AddItem(%s http://example.org/,App)]" % APP], [OK],
        [E("g", "App", [APP, "http://example.org/"], APP_DIR)]),
    Row("WINE unquoted program path with blanks alone",
        ["[CreateGroup(g)][AddItem(%s)]" % APP], [OK], [E("g", "app", [APP], APP_DIR)]),
    Row("WINE no part of an unquoted command line names a file",
        ["[CreateGroup(g)][AddItem({S}/Program Files/Nope/x.exe arg)]"],
        [NO("AddItem: argument 1 (CmdLine)", "no program file")], []),
    Row("WINE unquoted '[' in the title", ["[CreateGroup(g)][AddItem(%s,a[b,c]d)]" % NOTEPAD],
        [NO("AddItem: argument 2 (Name)", "unquoted '['")], []),
    Row("WINE unquoted ']' in the title", ["[CreateGroup(g)][AddItem(%s,a]b)]" % NOTEPAD],
        [NO("AddItem: argument 2 (Name)", "unquoted ']'")], []),
    Row("WINE unquoted '(' in the title", ["[CreateGroup(g)][AddItem(%s,f(x))]" % NOTEPAD],
        [NO("AddItem: argument 2 (Name)", "unquoted '('")], []),
    Row("WINE a bare program name, as Windows finds it on its path",
        ["[CreateGroup(g)][AddItem(notepad.exe,Notepad)]"],
        [NO("AddItem: argument 1 (CmdLine)", "not absolute")], []),
    Row("SDK31 AddItem with eleven arguments",
        ["[CreateGroup(g)][AddItem(%s,a,,,,,,,,,x)]" % NOTEPAD],
        [NO("AddItem: takes 1 to 10 arguments, not 11")], []),
    Row("KB a DefDir that is no folder",
        ["[CreateGroup(g)][AddItem(%s,,,,,,{S}/nowhere)]" % NOTEPAD,
         "[CreateGroup(g)][AddItem(%s,,,,,,work)]" % NOTEPAD],
        [NO("AddItem: argument 7 (DefDir)", "no such folder"),
         NO("AddItem: argument 7 (DefDir)", "not an absolute path")], []),
    Row("SDK31 an IconIndex that is no number", ["[CreateGroup(g)][AddItem(%s,,%s,x)]" % (
        NOTEPAD, ICON)], [NO("AddItem: argument 4 (IconIndex)", "not a number")], []),
    Row("SDK31 AddItem with no current group", ["[AddItem(%s)]" % NOTEPAD],
        [NO("AddItem: no current group")], []),
    # CreateGroup's second argument in both forms.
    Row("SDK31 CreateGroup(GroupName, GroupPath): the group file has no place here",
        ["[CreateGroup(g,g.grp)][AddItem(%s)]" % NOTEPAD], [OK],
        [E("g", "notepad", [NOTEPAD], "{S}")]),
    Row("WIN32 CreateGroup(GroupName, 0): a personal group",
        ["[CreateGroup(g,0)][AddItem(%s)]" % NOTEPAD], [OK],
        [E("g", "notepad", [NOTEPAD], "{S}")]),
    Row("WIN32 CreateGroup(GroupName, 1): a common group, in the system's menus",
        ["[CreateGroup(commun,1)][AddItem(%s)]" % NOTEPAD, "[ShowGroup(commun,1,1)]"], [OK, OK],
        [E("commun", "notepad", [NOTEPAD], "{S}")], "common"),
    Row("WIN32 CreateGroup(GroupName, 2)", ["[CreateGroup(g,2)]"],
        [NO("CreateGroup: argument 2 (GroupPath or CommonGroupFlag)", "must be 0 to 1")], []),
    Row("SDK31 CreateGroup without a name", ["[CreateGroup()]", "[CreateGroup]"],
        [NO("CreateGroup: argument 1 (GroupName)", "empty group name"),
         NO("CreateGroup: takes 1 to 2 arguments, not 0")], []),
    # ShowGroup's codes and the common flag.
    Row("SDK31 ShowGroup codes in every decimal form",
        ["[CreateGroup(g)][ShowGroup(g,01)][ShowGroup(g,+3)][ShowGroup(g,0008)]"
         "[ShowGroup(g, 7 )][AddItem(%s)]" % NOTEPAD], [OK],
        [E("g", "notepad", [NOTEPAD], "{S}")]),
    Row("WIN32 ShowGroup(GroupName, ShowCommand, CommonGroupFlag)",
        ["[CreateGroup(g)]", "[ShowGroup(g,1,0)][AddItem(%s)]" % NOTEPAD], [OK, OK],
        [E("g", "notepad", [NOTEPAD], "{S}")]),
    Row("SDK31 ShowGroup codes out of range or no number",
        ["[CreateGroup(g)][ShowGroup(g,-1)]", "[CreateGroup(g)][ShowGroup(g,9)]",
         "[CreateGroup(g)][ShowGroup(g,0)]", "[CreateGroup(g)][ShowGroup(g,x)]",
         "[CreateGroup(g)][ShowGroup(g)]", "[CreateGroup(g)][ShowGroup(g,1,2)]",
         "[ShowGroup(nosuch,1)]"],
        [NO("ShowGroup: argument 2 (ShowCommand)", "must be 1 to 8")] * 3 +
        [NO("ShowGroup: argument 2 (ShowCommand)", "not a number"),
         NO("ShowGroup: takes 2 to 3 arguments, not 1"),
         NO("ShowGroup: argument 3 (CommonGroupFlag)", "must be 0 to 1"),
         NO("ShowGroup: argument 1 (GroupName)", "no such group")], []),
    # ExitProgman first, between and last.
    Row("WINE ExitProgman first, between and last in one text",
        ["[ExitProgman][CreateGroup(g)][ExitProgman()][AddItem(%s)][ExitProgman(1)]" % NOTEPAD],
        [OK], [E("g", "notepad", [NOTEPAD], "{S}")]),
    Row("SDK31 ExitProgman(bSaveGroups) between texts of one conversation",
        ["[CreateGroup(g)]", "[ExitProgman(0)]", "[AddItem(%s)]" % NOTEPAD, "[ExitProgman(1)]"],
        [OK] * 4, [E("g", "notepad", [NOTEPAD], "{S}")]),
    Row("SDK31 ExitProgman with a flag that is no number", ["[ExitProgman(oui)]"],
        [NO("ExitProgman: argument 1 (bSaveGroups)", "not a number")], []),
    # DeleteGroup, DeleteItem, ReplaceItem, Reload.
    Row("WIN32 DeleteGroup(GroupName)",
        ["[CreateGroup(g)][AddItem(%s)][AddItem(%s)]" % (NOTEPAD, APP), "[DeleteGroup(g)]",
         "[AddItem(%s)]" % NOTEPAD],
        [OK, OK, NO("AddItem: no current group")], []),
    Row("WIN32 DeleteGroup then CreateGroup again in one text",
        ["[CreateGroup(g)][AddItem(%s)][AddItem(%s)]" % (NOTEPAD, APP),
         "[DeleteGroup(g)][CreateGroup(g)][AddItem(%s,Seul)]" % APP], [OK, OK],
        [E("g", "Seul", [APP], APP_DIR)]),
    Row("WIN32 DeleteGroup(GroupName, 1) of a common group",
        ["[CreateGroup(g)][AddItem(%s)]" % NOTEPAD, "[CreateGroup(g,1)][AddItem(%s)]" % APP,
         "[DeleteGroup(g,1)]"], [OK, OK, OK], [E("g", "notepad", [NOTEPAD], "{S}")]),
    Row("WIN32 DeleteGroup of no group", ["[DeleteGroup(nosuch)]", "[DeleteGroup]"],
        [NO("DeleteGroup: argument 1 (GroupName)", "no such group"),
         NO("DeleteGroup: takes 1 to 2 arguments, not 0")], []),
    Row("WIN32 DeleteItem(ItemName), its title in any case",
        ["[CreateGroup(g)][AddItem(%s,Un)][AddItem(%s,Deux)]" % (NOTEPAD, APP),
         "[DeleteItem(UN)]"], [OK, OK], [E("g", "Deux", [APP], APP_DIR)]),
    Row("WIN32 DeleteItem of no item",
        ["[CreateGroup(g)][AddItem(%s,Un)]" % NOTEPAD, "[DeleteItem(Trois)]", "[DeleteItem(a,b)]"],
        [OK, NO("DeleteItem: argument 1 (ItemName)", "no item of that title"),
         NO("DeleteItem: takes 1 argument, not 2")], [E("g", "Un", [NOTEPAD], "{S}")]),
    Row("WIN32 ReplaceItem(ItemName): the next AddItem takes its place",
        ["[CreateGroup(g)][AddItem(%s,Un)][AddItem(%s,Deux)]" % (NOTEPAD, APP),
         "[ReplaceItem(Un)]", "[AddItem({S}/tzv11/enfant.exe,Un)]"], [OK, OK, OK],
        [E("g", "Un", ["{S}/tzv11/enfant.exe"], "{S}/tzv11"), E("g", "Deux", [APP], APP_DIR)],
        "order:Un,Deux"),
    Row("WIN32 Reload and Reload(GroupName)",
        ["[CreateGroup(g)][AddItem(%s)]" % NOTEPAD, "[Reload]", "[Reload()][Reload(g)]",
         "[Reload(nosuch)]", "[ShowGroup(g,1)][AddItem(%s)][Reload(g)]" % APP],
        [OK, OK, OK, NO("Reload: argument 1 (GroupName)", "no such group"),
         NO("Reload: argument 1 (GroupName)", "changed earlier in this text")],
        [E("g", "notepad", [NOTEPAD], "{S}")]),
    Row("SDK31 an unknown command", ["[CreateGroup(g)][FormatDisk(c)]"],
        [NO("FormatDisk: unknown command")], []),
    # The suite's own texts, exactly as mkicons sends them.
    Row("SUITE mkicons's four texts",
        ["[CreateGroup(tzv11)]\r\n", "[ShowGroup(tzv11,1)]\r\n",
         "[AddItem({S}/tzv11/enfant.exe)]\r\n", '[AddItem("%s")]\r\n' % APP], [OK] * 4,
        [E("tzv11", "enfant", ["{S}/tzv11/enfant.exe"], "{S}/tzv11"),
         E("tzv11", "app", [APP], APP_DIR)], "suite-bytes"),
]
