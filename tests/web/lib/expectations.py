"""Prints, as JSON, the dialogue's texts that tests/e2e/dialogue_steps.py
expects on the screen, so that the browser tests check the page against the
same expectations as the desktop tests. Reads the module's constants without
importing it (its harness needs an X display)."""

import ast
import json
import os
import sys

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e",
                    "dialogue_steps.py")
with open(path, encoding="utf-8") as source:
    tree = ast.parse(source.read())
texts = {}
for node in tree.body:
    if isinstance(node, ast.Assign) and len(node.targets) == 1:
        target = node.targets[0]
        if isinstance(target, ast.Name) and target.id.isupper():
            try:
                texts[target.id] = ast.literal_eval(node.value)
            except ValueError:
                pass
json.dump(texts, sys.stdout)
