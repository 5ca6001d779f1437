-- busted's TAP output, then a plain last line "N passed, N failed" (errors count as failed).
return function(options)
  local handler = require 'busted.outputHandlers.TAP'(options)
  local busted = require 'busted'
  local subscribe = handler.subscribe
  handler.subscribe = function(self, ...)
    subscribe(self, ...)
    -- After TAP's own end of suite, so that this line comes last.
    busted.subscribe({ 'suite', 'end' }, function()
      io.write(string.format('%d passed, %d failed\n', #handler.successes, #handler.failures + #handler.errors))
      io.flush()
      return nil, true
    end)
  end
  return handler
end
