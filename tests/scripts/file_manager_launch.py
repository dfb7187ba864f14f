"""Runs an installed file-manager entry on files as its file manager does.

  file_manager_launch.py nemo ACTION FILE...
      Nemo's action: every FILE as a file: URI (the characters GLib leaves
      unescaped in a path stay as they are), each enclosed in the action's
      Quote, put in place of %U in its Exec; the line is then split as GLib
      splits a command line (a POSIX shell's quoting, no expansions).
  file_manager_launch.py desktop ENTRY GROUP FILE...
      A desktop entry's Exec in GROUP ("Desktop Entry", "Desktop Action
      NAME"), as Thunar runs a Send To entry and KIO a service menu's action:
      split by its quoting, %F replaced by the files' paths, one argument
      each.

Waits for the command and exits with its status.
"""
import configparser
import os
import shlex
import subprocess
import sys
import urllib.parse

# What g_filename_to_uri leaves unescaped in a path, beside letters and digits.
GLIB_PATH_SAFE = "!$&'()*+,-./:=@_~"


def keys(path, group):
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    parser.read(path, encoding='utf-8')
    return parser[group]


def nemo(action, files):
    entry = keys(action, 'Nemo Action')
    quote = {'single': "'", 'double': '"', 'backtick': '`'}.get(entry.get('Quote', ''), '')
    uris = ' '.join(quote + 'file://' +
                    urllib.parse.quote(os.path.abspath(f), safe=GLIB_PATH_SAFE) + quote
                    for f in files)
    return shlex.split(entry['Exec'].replace('%U', uris))


def desktop(path, group, files):
    argv = []
    for word in shlex.split(keys(path, group)['Exec']):
        argv.extend([os.path.abspath(f) for f in files] if word == '%F' else [word])
    return argv


def main():
    kind, rest = sys.argv[1], sys.argv[2:]
    try:
        argv = nemo(rest[0], rest[1:]) if kind == 'nemo' else desktop(rest[0], rest[1], rest[2:])
    except (KeyError, ValueError) as e:
        # The file manager would run nothing either.
        sys.exit('file_manager_launch.py: no command line to run: %r' % e)
    sys.exit(subprocess.call(argv))


if __name__ == '__main__':
    main()
