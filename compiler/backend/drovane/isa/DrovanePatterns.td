// Selection patterns: the selector and lowering groups add theirs here.
