#!/usr/bin/env python3
"""Longest function bodies in C++ sources (brace matching on comment- and
string-free text). Usage: scripts/longest-functions.py DIR [N]"""
import os, re, sys

def strip(text):
    out = []; i = 0; n = len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i); j = n if j < 0 else j; out.append(' ' * (j - i)); i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2); j = n if j < 0 else j + 2
            out.append(''.join(ch if ch == '\n' else ' ' for ch in text[i:j])); i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m: out.append(c); i += 1; continue
            end = ')' + m.group(1) + '"'; j = text.find(end, i); j = n if j < 0 else j + len(end)
            out.append(''.join(ch if ch == '\n' else ' ' for ch in text[i:j])); i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(c + ' ' * (j - i - 1) + c); i = j + 1
        else:
            out.append(c); i += 1
    return ''.join(out)

def functions(path):
    text = strip(open(path, encoding='utf-8', errors='replace').read())
    stack = []  # 'scope' or 'other'
    results = []; last = 0; start_line = None; depth_fn = None
    for i, c in enumerate(text):
        if c in ';}{':
            head = text[last:i]; last = i + 1
        if c == '{':
            outer = all(k == 'scope' for k in stack)
            h = head.strip()
            if re.search(r'\b(namespace|class|struct|union|enum)\b[^()]*$', h) or h.startswith('extern "'):
                stack.append('scope')
            elif outer and re.search(r'\)\s*(const|noexcept|override|final|->[^{]*|\s|:[^;]*)*$', h) and not re.search(r'=\s*$', h):
                name = re.search(r'([~\w:<>]+)\s*\([^()]*(\([^()]*\)[^()]*)*\)[^()]*$', h)
                stack.append(('fn', name.group(1) if name else '?', text.count('\n', 0, i) + 1))
            else:
                stack.append('other')
        elif c == '}' and stack:
            top = stack.pop()
            if isinstance(top, tuple):
                results.append((text.count('\n', 0, i) + 1 - top[2] + 1, top[1], top[2]))
    return results

root = sys.argv[1]; count = int(sys.argv[2]) if len(sys.argv) > 2 else 10
rows = []
for d, _, files in os.walk(root):
    for f in files:
        if f.endswith(('.cpp', '.h')):
            p = os.path.join(d, f)
            rows += [(n, name, os.path.relpath(p, root), line) for n, name, line in functions(p)]
rows.sort(reverse=True)
over = {t: sum(1 for r in rows if r[0] > t) for t in (50, 80, 120)}
print(f"{len(rows)} functions; longer than 50 lines: {over[50]}, 80: {over[80]}, 120: {over[120]}")
for n, name, p, line in rows[:count]:
    print(f"{n:5d}  {p}:{line}  {name}")
