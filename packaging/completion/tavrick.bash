# bash completion for tavrick, the Tavrick command-line recorder.
# Mirrors its option reader: options before the command (-db, --help, --version), then the
# command's own options anywhere among its words until "--"; one dash or two, value as the next
# word or after "=".

_tavrick_values() { # option value-prefix
    local option=${1#-}
    option=${option#-}
    case $option in
        kind)
            COMPREPLY=($(compgen -W 'milestone release deployment migration decision blocker note' -- "$2"))
            ;;
        project | repo)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$2"))
            ;;
        db)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$2"))
            __ltrim_colon_completions "$2"
            ;;
        details)
            COMPREPLY=($(compgen -W '-' -- "$2"))
            ;;
        language)
            COMPREPLY=($(compgen -W 'en zh-Hans zh-Hant' -- "$2"))
            ;;
        since | until | date)
            COMPREPLY=($(compgen -W "$(date +%F)" -- "$2"))
            ;;
        week-start)
            COMPREPLY=($(compgen -W 'monday tuesday wednesday thursday friday saturday sunday' -- "$2"))
            ;;
        timezone)
            local zones=UTC
            [[ -r /usr/share/zoneinfo/tzdata.zi ]] &&
                zones+=" $(awk '$1 == "Z" || $1 == "L" { print ($1 == "Z" ? $2 : $3) }' /usr/share/zoneinfo/tzdata.zi)"
            COMPREPLY=($(compgen -W "$zones" -- "$2"))
            ;;
    esac
}

_tavrick() {
    local cur prev words cword
    _init_completion -n =: || return

    local global_opts='-db --help --version'
    local add_opts='--kind --tag --project --details --source --key --at --timezone -db --help'
    local list_opts='--since --until --kind --tag --query --limit --json -db --help'
    local git_opts='--repo -db --help'
    local import_opts='--repo --since --until --all-branches -db --help'
    local recap_opts='--date --week --week-start --since --until --timezone --tag --open-todos --language --model --exclude --outline --save --list-sources --json -db --help'

    # Options before the command; -db takes a value.
    local i=1 word command=''
    while ((i < cword)); do
        word=${words[i]}
        case $word in
            -db | --db) ((i += 2)) ;;
            -?*) ((i++)) ;;
            *)
                command=$word
                break
                ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ ${words[cword - 1]} == @(-db|--db) ]] && ((cword - 1 >= 1)); then
            _tavrick_values db "$cur"
        elif [[ $cur == -?(-)db=* ]]; then
            _tavrick_values db "${cur#*=}"
        elif [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$global_opts" -- "$cur"))
        else
            COMPREPLY=($(compgen -W 'add list git recap backup export help' -- "$cur"))
        fi
        return
    fi

    local opts valued
    case $command in
        add)
            opts=$add_opts
            valued=' kind tag project details source key at timezone db '
            ;;
        list)
            opts=$list_opts
            valued=' since until kind tag query limit db '
            ;;
        recap)
            opts=$recap_opts
            valued=' date week-start since until timezone tag language model exclude db '
            ;;
        backup | export)
            # One new file to write; its name is the user's to choose.
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '-db --help' -- "$cur"))
            else
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            return
            ;;
        git)
            # The git command's own command comes first: install, uninstall, status, import.
            if ((cword == i + 1)); then
                COMPREPLY=($(compgen -W 'install uninstall status import' -- "$cur"))
                return
            fi
            case ${words[i + 1]} in
                import)
                    opts=$import_opts
                    valued=' repo since until db '
                    ;;
                install | uninstall | status)
                    opts=$git_opts
                    valued=' repo db '
                    ;;
                *) return ;;
            esac
            ((i++))
            ;;
        help)
            ((cword == i + 1)) && COMPREPLY=($(compgen -W 'add list git recap backup export' -- "$cur"))
            return
            ;;
        *) return ;;
    esac

    # Walk the command's words: a value-taking option consumes the next word, "--" ends options.
    local name pending=''
    for ((i++; i < cword; i++)); do
        word=${words[i]}
        if [[ -n $pending ]]; then
            pending=''
            continue
        fi
        [[ $word == -- ]] && return
        [[ $word == -?* ]] || continue
        name=${word#-}
        name=${name#-}
        [[ $name == *=* ]] && continue
        [[ $valued == *" $name "* ]] && pending=$name
    done

    if [[ -n $pending ]]; then
        _tavrick_values "$pending" "$cur"
    elif [[ $cur == -?*=* ]]; then
        name=${cur%%=*}
        name=${name#-}
        name=${name#-}
        [[ $valued == *" $name "* ]] && _tavrick_values "$name" "${cur#*=}"
        # bash replaces only the part after "=" when "=" breaks words.
        if [[ $COMP_WORDBREAKS != *=* ]]; then
            COMPREPLY=("${COMPREPLY[@]/#/${cur%%=*}=}")
        fi
    elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    fi
} &&
    complete -F _tavrick tavrick
