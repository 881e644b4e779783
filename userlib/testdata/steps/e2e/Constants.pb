; Constants for a resident built through the step driver.
#QuillonAnswer = 42
#QuillonGreeting$ = "hello"
