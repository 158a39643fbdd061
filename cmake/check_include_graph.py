#!/usr/bin/env python3
"""Checks the library graph against the includes of the sources.

Every folder under src/ that has a CMakeLists.txt is one library (src/views/ui is "views/ui"); a source belongs
to the deepest such folder that holds it. Each include of a header of another library must be written qualified
("models/VexaClassifier.h") and must follow an edge that the declared graph names, and the declared graph must
be free of cycles. Camera plug-ins (plugins/) link none of the libraries: they may include only the plain C
headers named with --plugin-header.

Usage: check_include_graph.py --graph <vexa_library_graph.txt> --src <src dir> [--plugins <dir>]
                              [--plugin-header <path relative to src>]...
Exit code 0 when the graph holds, 1 with one line per fault otherwise.
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cpp')


def read_graph(path):
    graph = {}
    order = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            name, _, deps = line.partition(':')
            name = name.strip()
            graph[name] = deps.split()
            order.append(name)
    return graph, order


def find_cycle(graph):
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for dep in graph.get(node, []):
            if state.get(dep) == 1:
                return stack[stack.index(dep):] + [dep]
            if dep not in state:
                found = visit(dep)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in graph:
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def library_folders(src):
    folders = []
    for directory, _, files in os.walk(src):
        if 'CMakeLists.txt' in files and directory != src:
            folders.append(os.path.relpath(directory, src).replace(os.sep, '/'))
    # Deepest first, so that src/views/ui wins over src/views.
    return sorted(folders, key=lambda f: -f.count('/'))


def owner(path, folders):
    for folder in folders:
        if path == folder or path.startswith(folder + '/'):
            return folder
    return None


def sources(root):
    for directory, _, files in os.walk(root):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(directory, name)


def check(graph_path, src, plugins, plugin_headers):
    faults = []
    graph, _ = read_graph(graph_path)
    cycle = find_cycle(graph)
    if cycle:
        faults.append('cycle in the declared graph: ' + ' -> '.join(cycle))
    folders = library_folders(src)
    for folder in folders:
        if folder not in graph:
            faults.append('%s: library folder missing from the declared graph' % folder)
    headers = {}
    for path in sources(src):
        rel = os.path.relpath(path, src).replace(os.sep, '/')
        if rel.endswith(('.h', '.hpp')):
            headers.setdefault(os.path.basename(rel), []).append(rel)

    def resolve(including_dir, text):
        """The header of src/ that an include names, or None for outside headers."""
        if os.path.isfile(os.path.join(src, text)) and '/' in text:
            return text, True
        local = os.path.normpath(os.path.join(including_dir, text)).replace(os.sep, '/')
        if os.path.isfile(os.path.join(src, local)):
            return local, False
        return None, False

    for path in sources(src):
        rel = os.path.relpath(path, src).replace(os.sep, '/')
        lib = owner(rel, folders)
        if lib is None:
            continue
        with open(path, errors='replace') as f:
            text = f.read()
        for match in INCLUDE.finditer(text):
            name = match.group(2)
            target, qualified = resolve(os.path.dirname(rel), name)
            if target is None:
                base = os.path.basename(name)
                if base in headers and base.startswith('Vexa'):
                    faults.append('%s: "%s" names no header; write it qualified as "%s"' %
                                  (rel, name, headers[base][0]))
                continue
            dep = owner(target, folders)
            if dep is None or dep == lib:
                continue
            if not qualified:
                faults.append('%s: include of %s from library %s must be written qualified' % (rel, target, dep))
            if dep not in graph.get(lib, []):
                faults.append('%s: includes %s, but library %s does not declare %s' % (rel, target, lib, dep))

    if plugins and os.path.isdir(plugins):
        allowed = set(plugin_headers)
        for path in sources(plugins):
            rel = os.path.relpath(path, plugins).replace(os.sep, '/')
            with open(path, errors='replace') as f:
                text = f.read()
            for match in INCLUDE.finditer(text):
                name = match.group(2)
                if os.path.isfile(os.path.join(src, name)) and name not in allowed:
                    faults.append('plugins/%s: includes %s; plug-ins may use only the plain C interface header' %
                                  (rel, name))
        for listfile in sources_named(plugins, 'CMakeLists.txt'):
            with open(listfile) as f:
                if re.search(r'\bvexa_\w+', f.read()):
                    faults.append('%s: a plug-in links one of our libraries' % os.path.relpath(listfile, plugins))
    return faults


def sources_named(root, filename):
    for directory, _, files in os.walk(root):
        if filename in files and directory != root:
            yield os.path.join(directory, filename)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--graph', required=True)
    parser.add_argument('--src', required=True)
    parser.add_argument('--plugins')
    parser.add_argument('--plugin-header', action='append', default=[])
    args = parser.parse_args()
    faults = check(args.graph, args.src, args.plugins, args.plugin_header)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print('library graph holds: %s' % args.graph)
    return 0


if __name__ == '__main__':
    sys.exit(main())
