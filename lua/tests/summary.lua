-- busted's TAP output, then a plain last line "N passed, N failed" (errors count as failed).
return function(options)
  local handler = require 'busted.outputHandlers.TAP'(options)
  local busted = require 'busted'
  busted.subscribe({ 'suite', 'end' }, function()
    local failed = #handler.failures + #handler.errors
    io.write(string.format('%d passed, %d failed\n', #handler.successes, failed))
    io.flush()
    return nil, true
  end, { priority = 0 })
  return handler
end
